// termios2 comes from the kernel's headers, which cannot share a file with <termios.h>.
#include "support/line_snapshot.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

// TCGETS2 fills termios2, whose speed fields are plain numbers in baud. When the call fails,
// `line` keeps its old contents.
bool ReadLineSnapshot(int fd, LineSnapshot& line) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    line.iflag = t.c_iflag;
    line.oflag = t.c_oflag;
    line.cflag = t.c_cflag;
    line.lflag = t.c_lflag;
    line.ispeed = t.c_ispeed;
    line.ospeed = t.c_ospeed;
    // Stops the build where the kernel's array has another size, as the copy takes its length from
    // line.cc.
    static_assert(sizeof line.cc == sizeof t.c_cc);
    std::memcpy(line.cc, t.c_cc, sizeof line.cc);
    return true;
}

uint32_t LineRate(const LineSnapshot& line) {
    return line.ospeed;
}

bool IsRaw8N1WithoutFlowControl(const LineSnapshot& line) {
    // CSIZE spans several bits, so it is compared with CS8, not tested as a flag.
    return (line.cflag & CSIZE) == CS8 && !(line.cflag & (PARENB | CSTOPB | CRTSCTS)) &&
           (line.cflag & (CLOCAL | CREAD)) == (CLOCAL | CREAD) &&
           !(line.iflag & (IXON | IXOFF | INPCK | ISTRIP | ICRNL | INLCR | IGNCR | BRKINT)) &&
           !(line.oflag & OPOST) && !(line.lflag & (ICANON | ECHO | ISIG | IEXTEN));
}

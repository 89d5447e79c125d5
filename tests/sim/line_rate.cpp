// The computer end's line settings, written here with termios2 directly on purpose: the simulator
// sets its own line through the rate helper it shares with the program's port layer, and a fault
// in that helper would go unseen if this end used it too (both ends would agree on the same wrong
// rate). termios2 comes from the kernel's headers, which cannot share a file with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "sim_session.h"

namespace {

struct RateCode {
    unsigned code;
    int rate;
};
constexpr RateCode RATE_CODES[] = {
    {B9600, 9600}, {B19200, 19200}, {B38400, 38400}, {B57600, 57600}};

}  // namespace

int LineRateOf(int fd) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    if ((t.c_cflag & CBAUD) == BOTHER) return static_cast<int>(t.c_ospeed);
    for (const RateCode& r : RATE_CODES)
        if ((t.c_cflag & CBAUD) == r.code) return r.rate;
    return static_cast<int>(t.c_ospeed);
}

bool SetLineRate(int fd, int rate, bool raw) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    if (raw) {
        t.c_iflag = 0;
        t.c_oflag = 0;
        t.c_lflag = 0;
        t.c_cflag = CS8 | CLOCAL | CREAD;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
    }
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    unsigned code = BOTHER;
    for (const RateCode& r : RATE_CODES)
        if (r.rate == rate) code = r.code;
    t.c_cflag |= code;
    t.c_ispeed = t.c_ospeed = static_cast<unsigned>(rate);
    return ioctl(fd, TCSETS2, &t) == 0;
}

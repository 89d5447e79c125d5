// Serial ports through the kernel's termios2 interface alone: <asm/termbits.h> gives the record
// with arbitrary rates (28800 has no B constant) and must not meet the C library's <termios.h>,
// so this file speaks to the driver with ioctl only.
#include "platform/system/serial.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>

static_assert(sizeof(termios2) <= sizeof(CommState::native), "CommState::native too small");

namespace {

struct OpenPortRecord {
    int fd = -1;
    bool lowLatencySet = false;  // ASYNC_LOW_LATENCY was added at open; taken away at close
    int oldSerialFlags = 0;
    int charTimeUs = 1042;  // 10 bits at the current rate
};

std::map<int, OpenPortRecord> openPorts;
int lastOpenError = 0;
std::function<void(const CommState&)> stateObserver;

struct RateCode {
    uint16_t code;
    uint32_t rate;
};
// The conventional rate codes; 0xFF1F and 0xFF20 both stand for 57600.
constexpr RateCode RATE_CODES[] = {
    {0xFF10, 110},   {0xFF11, 300},   {0xFF12, 600},    {0xFF13, 1200},   {0xFF14, 2400},
    {0xFF15, 4800},  {0xFF16, 9600},  {0xFF17, 14400},  {0xFF18, 19200},  {0xFF1B, 38400},
    {0xFF1F, 57600}, {0xFF20, 57600}, {0xFF23, 128000}, {0xFF27, 256000},
};

struct RateConstant {
    unsigned int constant;
    uint32_t rate;
};
constexpr RateConstant RATE_CONSTANTS[] = {
    {B50, 50},         {B75, 75},         {B110, 110},         {B134, 134},       {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},         {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},     {B4800, 4800},     {B9600, 9600},       {B19200, 19200},   {B38400, 38400},
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400},   {B460800, 460800}, {B500000, 500000},
    {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000},
};

OpenPortRecord* Find(int handle) {
    auto it = openPorts.find(handle);
    return it == openPorts.end() ? nullptr : &it->second;
}

int CharTimeUs(uint32_t rate) {
    if (rate == 0) rate = 9600;
    return static_cast<int>((10u * 1000000u + rate - 1) / rate);
}

uint32_t RateOf(const termios2& t) {
    if (t.c_ospeed != 0) return t.c_ospeed;
    for (const RateConstant& c : RATE_CONSTANTS)
        if ((t.c_cflag & CBAUD) == c.constant) return c.rate;
    return 0;
}

uint16_t BaudValueOf(uint32_t rate) {
    if (rate < 0xFF10) return static_cast<uint16_t>(rate);
    for (const RateCode& c : RATE_CODES)
        if (c.rate == rate) return c.code;
    return 0;
}

// Raw: no line editing, echo, signals, translation or output processing; the receiver on.
bool IsBinary(const termios2& t) {
    return !(t.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL)) &&
           !(t.c_oflag & OPOST) && !(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN)) &&
           (t.c_cflag & CREAD);
}

void MakeBinary(termios2& t, bool binary) {
    if (binary) {
        t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
        t.c_oflag &= ~OPOST;
        t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cflag |= CREAD;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
    } else {
        t.c_iflag |= BRKINT | ICRNL;
        t.c_oflag |= OPOST;
        t.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    }
}

uint8_t ByteSizeOf(const termios2& t) {
    switch (t.c_cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

void Decode(const termios2& t, CommState& s) {
    s.baudRate = BaudValueOf(RateOf(t));
    s.byteSize = ByteSizeOf(t);
    s.parity = !(t.c_cflag & PARENB) ? 0 : (t.c_cflag & PARODD) ? 1 : 2;
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    s.binary = IsBinary(t);
    s.ignoreCarrier = t.c_cflag & CLOCAL;
    s.parityCheck = t.c_iflag & INPCK;
    s.ctsFlow = t.c_cflag & CRTSCTS;
    s.outX = t.c_iflag & IXON;
    s.inX = t.c_iflag & IXOFF;
}

void SetFlag(unsigned int& field, unsigned int flag, bool on) {
    if (on)
        field |= flag;
    else
        field &= ~flag;
}

bool SetRate(termios2& t, uint32_t rate) {
    if (rate == 0) return false;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));  // input rate follows the output rate
    unsigned int bits = BOTHER;
    for (const RateConstant& c : RATE_CONSTANTS)
        if (c.rate == rate) bits = c.constant;
    t.c_cflag |= bits;
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    return true;
}

int Ioctl(int fd, unsigned long request, void* arg) {
    for (;;) {
        int r = ::ioctl(fd, request, arg);
        if (r >= 0 || errno != EINTR) return r;
    }
}

// Modem lines: a port without them (a pseudo-terminal) refuses, which is fine.
void SetModemLine(int fd, int line, bool raised) {
    Ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &line);
}

}  // namespace

std::string CommDevicePath(int portNumber) {
    std::string name = "KTPROG_COM" + std::to_string(portNumber);
    const char* value = std::getenv(name.c_str());
    if (value != nullptr && *value != '\0') return value;
    return "/dev/ttyS" + std::to_string(portNumber - 1);
}

int OpenComm(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lastOpenError = errno;
        switch (errno) {
            case ENOENT:
            case ENODEV:
            case ENXIO:
                return IE_BADID;
            case EBUSY:
                return IE_OPEN;
            case EIO:
                return IE_HARDWARE;
            default:
                return IE_OTHER;
        }
    }
    auto fail = [&](int error, int code) {
        ::close(fd);
        lastOpenError = error;
        return code;
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        return fail(error, error == EWOULDBLOCK ? IE_OPEN : IE_OTHER);
    }
    termios2 t;
    if (Ioctl(fd, TCGETS2, &t) != 0) return fail(errno, IE_OTHER);  // not a serial device
    if (fd > INT16_MAX) return fail(EMFILE, IE_OTHER);              // handles are 16-bit

    OpenPortRecord port;
    port.fd = fd;
    port.charTimeUs = CharTimeUs(RateOf(t));
    // USB adapters hold received bytes back for milliseconds unless asked not to.
    serial_struct serial;
    if (Ioctl(fd, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        port.oldSerialFlags = serial.flags;
        serial.flags |= ASYNC_LOW_LATENCY;
        port.lowLatencySet = Ioctl(fd, TIOCSSERIAL, &serial) == 0;
    }
    openPorts[fd] = port;
    lastOpenError = 0;
    return fd;
}

int LastCommOpenError() {
    return lastOpenError;
}

int CloseComm(int handle) {
    OpenPortRecord* port = Find(handle);
    if (port == nullptr) return -1;
    serial_struct serial;
    if (port->lowLatencySet && Ioctl(port->fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags = port->oldSerialFlags;
        Ioctl(port->fd, TIOCSSERIAL, &serial);
    }
    ::close(port->fd);  // the flock goes with the last descriptor
    openPorts.erase(handle);
    return 0;
}

int ReadComm(int handle, uint8_t* data, int size) {
    OpenPortRecord* port = Find(handle);
    if (port == nullptr || size < 0) return -1;
    for (;;) {
        ssize_t n = ::read(port->fd, data, static_cast<size_t>(size));
        if (n >= 0) return static_cast<int>(n);  // 0: end of file after a hang-up, nothing taken
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno != EINTR) return -1;
    }
}

bool WaitCommInput(int handle, int timeoutUs) {
    OpenPortRecord* port = Find(handle);
    if (port == nullptr) return false;
    pollfd p = {port->fd, POLLIN, 0};
    timespec timeout = {timeoutUs / 1000000, (timeoutUs % 1000000) * 1000L};
    return ::ppoll(&p, 1, &timeout, nullptr) > 0;
}

int WriteComm(int handle, const uint8_t* data, int size) {
    OpenPortRecord* port = Find(handle);
    if (port == nullptr || size < 0) return -1;
    int written = 0;
    int waitsLeft = 100;  // 1 ms each: a queue that stays full that long is not draining
    while (written < size) {
        ssize_t n = ::write(port->fd, data + written, static_cast<size_t>(size - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitsLeft-- > 0) {
            pollfd p = {port->fd, POLLOUT, 0};
            timespec timeout = {0, 1000000L};
            ::ppoll(&p, 1, &timeout, nullptr);
            continue;
        }
        break;
    }
    return written > 0 || size == 0 ? written : -1;
}

int FlushComm(int handle, int queue) {
    OpenPortRecord* port = Find(handle);
    if (port == nullptr) return -1;
    int which = queue == COMM_TRANSMIT_QUEUE ? TCOFLUSH : TCIFLUSH;
    return ::ioctl(port->fd, TCFLSH, which) == 0 ? 0 : -1;
}

int GetCommState(int handle, CommState& state) {
    OpenPortRecord* port = Find(handle);
    if (port == nullptr) return -1;
    termios2 t;
    if (Ioctl(port->fd, TCGETS2, &t) != 0) return -1;
    state = CommState{};
    state.id = handle;
    std::memcpy(state.native.data(), &t, sizeof t);
    Decode(t, state);
    int lines = 0;
    if (Ioctl(port->fd, TIOCMGET, &lines) == 0) {
        state.dtrDisable = !(lines & TIOCM_DTR);
        state.rtsDisable = !(lines & TIOCM_RTS);
    }
    return 0;
}

int SetCommState(const CommState& state) {
    OpenPortRecord* port = Find(state.id);
    if (port == nullptr) return -1;
    termios2 t;
    std::memcpy(&t, state.native.data(), sizeof t);
    CommState was;
    Decode(t, was);

    // Only what the caller changed goes into the record it read.
    if (state.baudRate != was.baudRate && !SetRate(t, CommRateOf(state.baudRate))) return -12;
    if (state.byteSize != was.byteSize) {
        static constexpr unsigned int SIZES[] = {CS5, CS6, CS7, CS8};
        if (state.byteSize < 5 || state.byteSize > 8) return -11;
        t.c_cflag = (t.c_cflag & ~CSIZE) | SIZES[state.byteSize - 5];
    }
    if (state.parity != was.parity) {
        if (state.parity > 2) return -1;
        SetFlag(t.c_cflag, PARENB, state.parity != 0);
        SetFlag(t.c_cflag, PARODD, state.parity == 1);
    }
    if (state.stopBits != was.stopBits) SetFlag(t.c_cflag, CSTOPB, state.stopBits != 0);
    if (state.binary != was.binary) MakeBinary(t, state.binary);
    if (state.ignoreCarrier != was.ignoreCarrier) SetFlag(t.c_cflag, CLOCAL, state.ignoreCarrier);
    if (state.parityCheck != was.parityCheck) SetFlag(t.c_iflag, INPCK, state.parityCheck);
    if (state.ctsFlow != was.ctsFlow) SetFlag(t.c_cflag, CRTSCTS, state.ctsFlow);
    if (state.outX != was.outX) SetFlag(t.c_iflag, IXON, state.outX);
    if (state.inX != was.inX) SetFlag(t.c_iflag, IXOFF, state.inX);

    if (Ioctl(port->fd, TCSETS2, &t) != 0) return -1;
    SetModemLine(port->fd, TIOCM_DTR, !state.dtrDisable);
    SetModemLine(port->fd, TIOCM_RTS, !state.rtsDisable);
    port->charTimeUs = CharTimeUs(RateOf(t));
    if (stateObserver) stateObserver(state);
    return 0;
}

int CommCharTimeUs(int handle) {
    OpenPortRecord* port = Find(handle);
    return port == nullptr ? CharTimeUs(0) : port->charTimeUs;
}

uint32_t CommRateOf(uint16_t baudRate) {
    if (baudRate < 0xFF10) return baudRate;
    for (const RateCode& c : RATE_CODES)
        if (c.code == baudRate) return c.rate;
    return 0;
}

void SetCommStateObserver(std::function<void(const CommState&)> observer) {
    stateObserver = std::move(observer);
}

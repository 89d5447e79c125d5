// Serial ports through the kernel's termios2 interface alone: <asm/termbits.h> gives the record
// with arbitrary rates (28800 has no B constant) and must not meet the C library's <termios.h>,
// so this file speaks to the driver with ioctl only.
#include "platform/system/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/system/line_rate.h"
#include "platform/system/system.h"
#include "platform/system/termios_rate.h"

// GetState copies a whole termios2 into native and SetState copies it back, so a smaller buffer
// would be overrun.
static_assert(sizeof(termios2) <= sizeof(CommState::native), "CommState::native too small");

namespace {

// Tests the flags that MakeBinary clears, plus CREAD. IXON and IXOFF do not count, because
// CommState carries them separately as outX and inX.
bool IsBinary(const termios2& t) {
    return !(t.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL)) &&
           !(t.c_oflag & OPOST) && !(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN)) &&
           (t.c_cflag & CREAD);
}

// Switching binary off is not the exact reverse of switching it on: it sets a usual set of
// line-editing flags and leaves CREAD, VMIN and VTIME as they are.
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

// Used by GetState to fill the caller's state and by SetState to find what the caller changed
// since, so both must decode a record alike. Parity is 0 for none, 1 for odd and 2 for even;
// stopBits is 0 for one and 2 for two.
void Decode(const termios2& t, CommState& s) {
    // A rate with no 16-bit value, such as 115200, decodes to 0. SetState decodes the same record
    // to 0 again, sees no change and so keeps the real rate.
    s.baudRate = BaudValueOf(TermiosRate(t));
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

// Repeats a call that a signal interrupted, so callers see only real failures.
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

// Sorts errno into the coarse IE_ codes; a refused permission, for example, falls under IE_OTHER,
// and the exact error reaches the caller through Open's systemError.
int OpenErrorCode(int error) {
    switch (error) {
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

}  // namespace

CommPort::~CommPort() {
    Close();
}

// The source is left with fd_ at -1, so its destructor neither closes the descriptor nor restores
// the driver flags a second time.
CommPort::CommPort(CommPort&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lowLatencySet_(std::exchange(other.lowLatencySet_, false)),
      oldSerialFlags_(other.oldSerialFlags_),
      charTimeUs_(other.charTimeUs_) {}

CommPort& CommPort::operator=(CommPort&& other) noexcept {
    if (this != &other) {
        // The port held so far is closed first, which also gives it back its driver flags.
        Close();
        fd_ = std::exchange(other.fd_, -1);
        lowLatencySet_ = std::exchange(other.lowLatencySet_, false);
        oldSerialFlags_ = other.oldSerialFlags_;
        charTimeUs_ = other.charTimeUs_;
    }
    return *this;
}

int CommPort::Open(const std::string& path, int* systemError) {
    // Done before anything can fail, so after a failed Open no port is open, not even the previous
    // one.
    Close();
    int error = 0;
    // Reports `error` as captured by reference: it must be copied from errno before the call,
    // since the close in here may overwrite errno.
    auto fail = [&](int fd, int code) {
        if (fd >= 0) ::close(fd);
        if (systemError) *systemError = error;
        return code;
    };
    // O_NONBLOCK keeps the open from waiting for a carrier and stays set: Read and Write depend on
    // EAGAIN to return instead of blocking.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return fail(-1, OpenErrorCode(error));
    }
    // The lock is advisory: it keeps out only programs that also take it. A second holder shows as
    // EWOULDBLOCK and is reported as an open port.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        return fail(fd, error == EWOULDBLOCK ? IE_OPEN : IE_OTHER);
    }
    termios2 t;
    if (Ioctl(fd, TCGETS2, &t) != 0) {  // not a serial device
        error = errno;
        return fail(fd, IE_OTHER);
    }
    // Stored only after every check has passed; until then the failure path closes the local
    // descriptor.
    fd_ = fd;
    charTimeUs_ = ::CharTimeUs(TermiosRate(t));
    lowLatencySet_ = false;
    // USB adapters hold received bytes back for milliseconds unless asked not to.
    serial_struct serial;
    // Optional: a driver that refuses is used as it is. The old flags are kept only when the bit
    // was clear, and lowLatencySet_ tells Close whether there is something to restore.
    if (Ioctl(fd, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        oldSerialFlags_ = serial.flags;
        serial.flags |= ASYNC_LOW_LATENCY;
        lowLatencySet_ = Ioctl(fd, TIOCSSERIAL, &serial) == 0;
    }
    if (systemError) *systemError = 0;
    return 0;
}

void CommPort::Close() {
    if (fd_ < 0) return;
    serial_struct serial;
    // The record is read afresh so that only the flags go back to their old value and its other
    // settings stay as they are now. This needs the descriptor, so it comes before the close.
    if (lowLatencySet_ && Ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
        serial.flags = oldSerialFlags_;
        Ioctl(fd_, TIOCSSERIAL, &serial);
    }
    ::close(fd_);  // the flock goes with the last descriptor
    fd_ = -1;
    lowLatencySet_ = false;
}

int CommPort::Read(uint8_t* data, int size) {
    if (fd_ < 0 || size < 0) return -1;
    for (;;) {
        // Must come before the read: a read of zero bytes also returns 0, which below means that
        // the line hung up.
        if (size == 0) return 0;
        ssize_t n = ::read(fd_, data, static_cast<size_t>(size));
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return -1;  // end of file: the other side hung up for good
        // Nothing has arrived yet: 0 tells the caller to wait, while -1 means the line failed.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno != EINTR) return -1;
    }
}

// The deadline is an absolute time on the MonotonicNs clock, so the time left is worked out anew
// on every round and an interrupting signal does not lengthen the wait.
CommPort::Event CommPort::WaitUntil(int64_t deadlineNs, int otherFd) const {
    if (fd_ < 0) return Event::LineFailed;
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {otherFd, POLLIN, 0}};
        int64_t left = deadlineNs - MonotonicNs();
        // A deadline already past still polls once without waiting, so input that is already there
        // is reported rather than a timeout.
        if (left < 0) left = 0;
        timespec timeout = {static_cast<time_t>(left / 1000000000),
                            static_cast<long>(left % 1000000000)};
        int n = ::ppoll(p, otherFd >= 0 ? 2 : 1, &timeout, nullptr);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Event::LineFailed;
        // The order sets the priority: a hang-up is reported even if bytes are still waiting, and
        // the port's input comes before the other descriptor.
        if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return Event::LineFailed;
        if (p[0].revents & POLLIN) return Event::Input;
        // Any event counts, a hang-up or error included; otherwise such an event would make the
        // loop spin without ever returning.
        if (otherFd >= 0 && p[1].revents) return Event::Other;
        if (n == 0) return Event::Timeout;
    }
}

int CommPort::Write(const uint8_t* data, int size) {
    if (fd_ < 0 || size < 0) return -1;
    int written = 0;
    // One allowance for the whole call, not renewed when bytes go out, so the waits add up to
    // about 100 ms at most.
    int waitsLeft = 100;  // 1 ms each: a queue that stays full that long is not draining
    while (written < size) {
        ssize_t n = ::write(fd_, data + written, static_cast<size_t>(size - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitsLeft-- > 0) {
            pollfd p = {fd_, POLLOUT, 0};
            timespec timeout = {0, 1000000L};
            ::ppoll(&p, 1, &timeout, nullptr);
            continue;
        }
        break;
    }
    // A partial write returns its count, so the caller must compare it with `size`; -1 means that
    // not one byte was taken.
    return written > 0 || size == 0 ? written : -1;
}

int CommPort::Flush(int queue) {
    if (fd_ < 0) return -1;
    // Any queue other than the transmit queue discards received input.
    int which = queue == COMM_TRANSMIT_QUEUE ? TCOFLUSH : TCIFLUSH;
    return ::ioctl(fd_, TCFLSH, which) == 0 ? 0 : -1;
}

int CommPort::Drain() {
    if (fd_ < 0) return -1;
    // The argument must not be zero: with 0 this request would send a break, while 1 only waits
    // until the output is sent.
    return Ioctl(fd_, TCSBRK, reinterpret_cast<void*>(1)) == 0 ? 0 : -1;  // tcdrain
}

int CommPort::GetState(CommState& state) const {
    if (fd_ < 0) return -1;
    termios2 t;
    if (Ioctl(fd_, TCGETS2, &t) != 0) return -1;
    state = CommState{};
    state.valid = true;
    // The raw record travels with the decoded fields, so settings that CommState has no field for
    // survive a GetState and SetState round trip.
    std::memcpy(state.native.data(), &t, sizeof t);
    Decode(t, state);
    int lines = 0;
    if (Ioctl(fd_, TIOCMGET, &lines) == 0) {
        state.dtrDisable = !(lines & TIOCM_DTR);
        state.rtsDisable = !(lines & TIOCM_RTS);
    }
    return 0;
}

int CommPort::SetState(const CommState& state) {
    if (fd_ < 0 || !state.valid) return -1;
    termios2 t;
    // Starts from the caller's record, not the driver's present one, so changes made to the port
    // since that GetState are overwritten. All edits go into this local copy, and a rejected value
    // returns with the port untouched.
    std::memcpy(&t, state.native.data(), sizeof t);
    CommState was;
    Decode(t, was);

    // Only what the caller changed goes into the record it read.
    if (state.baudRate != was.baudRate && !SetTermiosRate(t, CommRateOf(state.baudRate)))
        return -12;
    if (state.byteSize != was.byteSize) {
        static constexpr unsigned int SIZES[] = {CS5, CS6, CS7, CS8};
        // Checked before the size is used as an index: 7 picks SIZES[2], which is CS7.
        if (state.byteSize < 5 || state.byteSize > 8) return -11;
        t.c_cflag = (t.c_cflag & ~CSIZE) | SIZES[state.byteSize - 5];
    }
    if (state.parity != was.parity) {
        if (state.parity > 2) return -1;
        SetFlag(t.c_cflag, PARENB, state.parity != 0);
        SetFlag(t.c_cflag, PARODD, state.parity == 1);
    }
    // Any value but 0 asks for two stop bits, so 1 does as well.
    if (state.stopBits != was.stopBits) SetFlag(t.c_cflag, CSTOPB, state.stopBits != 0);
    if (state.binary != was.binary) MakeBinary(t, state.binary);
    if (state.ignoreCarrier != was.ignoreCarrier) SetFlag(t.c_cflag, CLOCAL, state.ignoreCarrier);
    if (state.parityCheck != was.parityCheck) SetFlag(t.c_iflag, INPCK, state.parityCheck);
    if (state.ctsFlow != was.ctsFlow) SetFlag(t.c_cflag, CRTSCTS, state.ctsFlow);
    if (state.outX != was.outX) SetFlag(t.c_iflag, IXON, state.outX);
    if (state.inX != was.inX) SetFlag(t.c_iflag, IXOFF, state.inX);

    // Applies at once without waiting for queued output; bytes that must leave at the old rate
    // need a Drain first.
    if (Ioctl(fd_, TCSETS2, &t) != 0) return -1;
    // Both lines are set on every call, changed or not, but only after the driver has taken the
    // record.
    SetModemLine(fd_, TIOCM_DTR, !state.dtrDisable);
    SetModemLine(fd_, TIOCM_RTS, !state.rtsDisable);
    charTimeUs_ = ::CharTimeUs(TermiosRate(t));
    return 0;
}

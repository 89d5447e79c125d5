// termios2 (for rates such as 28800 that have no constant) comes from the kernel's headers, which
// cannot be mixed with <termios.h>: this file uses the kernel's record only, and the port's own
// rate helper.
#include "sim/line.h"

#include "platform/system/termios_rate.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sim {

namespace {

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

void SetRawMode(int fd, int rate) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) throw LineError(SystemError("cannot read the line settings"));
    MakeTermiosRaw(t);
    SetTermiosRate(t, static_cast<uint32_t>(rate));
    if (ioctl(fd, TCSETS2, &t) != 0)
        throw LineError(SystemError("cannot set the line to " + std::to_string(rate) + " baud"));
}

// A descriptor closed exactly once.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Reset(); }
    int Get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

long ReadSome(int fd, uint8_t* data, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

void WriteOne(int fd, uint8_t byte) {
    for (;;) {
        if (::write(fd, &byte, 1) == 1) return;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return;
        // The other side is not taking bytes: give it a moment, then let the byte be lost.
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0) return;
    }
}

class PseudoTerminal : public Line {
  public:
    PseudoTerminal(const std::string& linkPath, int rate) : linkPath_(linkPath) {
        master_.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (master_.Get() < 0) throw LineError(SystemError("cannot open a pseudo-terminal"));
        if (grantpt(master_.Get()) != 0 || unlockpt(master_.Get()) != 0)
            throw LineError(SystemError("cannot unlock the pseudo-terminal"));
        std::vector<char> name(256);
        while (ptsname_r(master_.Get(), name.data(), name.size()) == ERANGE)
            name.resize(name.size() * 2);
        slaveName_ = name.data();
        // Held for the simulator's whole life: the master then never sees a hang-up when the
        // program closes its end, as it does between probing and setting up the port.
        slave_.Reset(::open(slaveName_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (slave_.Get() < 0) throw LineError(SystemError("cannot open " + slaveName_));
        SetRawMode(slave_.Get(), rate);
        CreateLink();
    }

    ~PseudoTerminal() override {
        // Only our own link goes: another simulator may have replaced it meanwhile.
        std::vector<char> target(slaveName_.size() + 2);
        const ssize_t n = ::readlink(linkPath_.c_str(), target.data(), target.size());
        if (n >= 0 && std::string(target.data(), static_cast<size_t>(n)) == slaveName_)
            ::unlink(linkPath_.c_str());
    }

    int Fd() const override { return master_.Get(); }
    long Read(uint8_t* data, size_t size) override {
        return master_.Get() < 0 ? -1 : ReadSome(master_.Get(), data, size);
    }
    void Write(uint8_t byte) override {
        if (master_.Get() >= 0) WriteOne(master_.Get(), byte);
    }
    int ComputerRate() const override {
        // The master reports the settings the program gave the slave.
        termios2 t{};
        if (master_.Get() < 0 || ioctl(master_.Get(), TCGETS2, &t) != 0) return 0;
        return static_cast<int>(TermiosRate(t));
    }
    void SetRate(int) override {}  // a pseudo-terminal has no rate of its own
    void Close() override {
        master_.Reset();
        slave_.Reset();
    }

  private:
    void CreateLink() {
        struct stat st {};
        if (::lstat(linkPath_.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                throw LineError(linkPath_ + " exists and is not a symbolic link; not replacing it");
            if (::unlink(linkPath_.c_str()) != 0 && errno != ENOENT)
                throw LineError(SystemError("cannot remove the old link " + linkPath_));
        }
        if (::symlink(slaveName_.c_str(), linkPath_.c_str()) != 0)
            throw LineError(SystemError("cannot create the link " + linkPath_));
    }

    std::string linkPath_;
    std::string slaveName_;
    Descriptor master_;
    Descriptor slave_;
};

class SerialPort : public Line {
  public:
    SerialPort(const std::string& device, int rate) {
        fd_.Reset(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (fd_.Get() < 0) throw LineError(SystemError("cannot open " + device));
        SetRawMode(fd_.Get(), rate);
    }
    int Fd() const override { return fd_.Get(); }
    long Read(uint8_t* data, size_t size) override {
        return fd_.Get() < 0 ? -1 : ReadSome(fd_.Get(), data, size);
    }
    void Write(uint8_t byte) override {
        if (fd_.Get() >= 0) WriteOne(fd_.Get(), byte);
    }
    int ComputerRate() const override { return 0; }
    void SetRate(int rate) override {
        if (fd_.Get() < 0) return;
        ioctl(fd_.Get(), TCSBRK, 1);  // let what was sent leave at the old rate
        SetRawMode(fd_.Get(), rate);
    }
    void Close() override { fd_.Reset(); }

  private:
    Descriptor fd_;
};

}  // namespace

std::unique_ptr<Line> OpenPseudoTerminal(const std::string& linkPath, int rate) {
    return std::make_unique<PseudoTerminal>(linkPath, rate);
}

std::unique_ptr<Line> OpenSerialPort(const std::string& device, int rate) {
    return std::make_unique<SerialPort>(device, rate);
}

}  // namespace sim

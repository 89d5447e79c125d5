// A pseudo-terminal whose far end the test itself plays: for the answers no programmer gives
// (a wrong answer to the attention, bytes left waiting from earlier). The program opens Path().
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

class PtyPeer {
  public:
    PtyPeer() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = ::ptsname(master_);
        // Raw from the start, so bytes sent before the program sets the line are not held for
        // a line end.
        int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t;
        if (slave >= 0 && ::tcgetattr(slave, &t) == 0) {
            ::cfmakeraw(&t);
            ::cfsetspeed(&t, B9600);
            ::tcsetattr(slave, TCSANOW, &t);
        }
        if (slave >= 0) ::close(slave);
    }
    ~PtyPeer() {
        if (master_ >= 0) ::close(master_);
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& Path() const { return path_; }
    bool Ok() const { return !path_.empty(); }

    // Puts bytes on the line towards the program.
    void Send(const std::vector<uint8_t>& bytes) const {
        (void)!::write(master_, bytes.data(), bytes.size());
    }
    // Everything the program has sent so far.
    std::vector<uint8_t> Received() const {
        std::vector<uint8_t> bytes;
        pollfd p = {master_, POLLIN, 0};
        while (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
            uint8_t data[256];
            ssize_t n = ::read(master_, data, sizeof data);
            if (n <= 0) break;
            bytes.insert(bytes.end(), data, data + n);
        }
        return bytes;
    }

  private:
    int master_ = -1;
    std::string path_;
};

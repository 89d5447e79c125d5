#include "support/http_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

HttpPeer::HttpPeer(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

HttpPeer::~HttpPeer() {
    if (fd_ >= 0) ::close(fd_);
}

bool HttpPeer::Send(const std::string& bytes) {
    size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return fd_ >= 0;
}

bool HttpPeer::Take() {
    char buffer[16384];
    while (fd_ >= 0 && !closed_) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        closed_ = true;  // the end (0) or a reset
    }
    return !closed_ && fd_ >= 0;
}

bool HttpPeer::WaitFor(const std::string& text, int ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const bool open = Take();
        if (received_.find(text) != std::string::npos) return true;
        if (!open) return false;
        pollfd p{fd_, POLLIN, 0};
        const int left = MsLeft(end);
        if (left == 0 || ::poll(&p, 1, left) == 0) {
            Take();
            return received_.find(text) != std::string::npos;
        }
    }
}

bool HttpPeer::WaitForClose(int ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (Take()) {
        pollfd p{fd_, POLLIN, 0};
        const int left = MsLeft(end);
        if (left == 0 || ::poll(&p, 1, left) == 0) return !Take();
    }
    return true;
}

std::string HttpGet(const std::string& path, const std::vector<std::string>& headers) {
    std::string request = "GET " + path + " HTTP/1.1\r\n";
    for (const std::string& header : headers) request += header + "\r\n";
    return request + "\r\n";
}

int HttpStatus(const std::string& response) {
    if (response.rfind("HTTP/1.", 0) != 0 || response.size() < 12) return -1;
    try {
        return std::stoi(response.substr(9, 3));
    } catch (const std::exception&) {
        return -1;
    }
}

std::string HttpBody(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

std::string HttpExchange(int port, const std::string& request, int ms) {
    HttpPeer peer(port);
    if (!peer.Send(request)) return "";
    peer.WaitForClose(ms);
    return peer.Received();
}

size_t WaitForAll(std::vector<std::unique_ptr<HttpPeer>>& peers,
                  const std::function<bool(const std::string&)>& done, int ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    std::vector<pollfd> waiting;
    for (;;) {
        size_t count = 0;
        waiting.clear();
        for (const std::unique_ptr<HttpPeer>& peer : peers) {
            const bool open = peer->Take();
            if (done(peer->Received())) {
                ++count;
            } else if (open) {
                waiting.push_back({peer->Fd(), POLLIN, 0});
            }
        }
        const int left = MsLeft(end);
        if (waiting.empty() || left == 0) return count;
        ::poll(waiting.data(), waiting.size(), left);
    }
}

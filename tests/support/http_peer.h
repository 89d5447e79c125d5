// Plain HTTP connections to a server on this machine's loopback, for tests and benchmarks that
// need what a client library never does: a request with no Host or another one, a request never
// finished, a connection left idle, hundreds of event streams read at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class HttpPeer {
  public:
    // Connects to 127.0.0.1:`port`; Connected() says whether it did.
    explicit HttpPeer(int port);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    bool Connected() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // Sends all of `bytes`; false when the connection failed.
    bool Send(const std::string& bytes);
    // Adds what has come to Received() without waiting; false once the server has closed the
    // connection (or it failed).
    bool Take();
    // Waits up to `ms` until what came holds `text`, or the server closed the connection.
    bool WaitFor(const std::string& text, int ms);
    // Waits up to `ms` until the server closes the connection: whether it did.
    bool WaitForClose(int ms);
    const std::string& Received() const { return received_; }
    bool Closed() const { return closed_; }

  private:
    int fd_ = -1;
    bool closed_ = false;
    std::string received_;
};

// "GET PATH HTTP/1.1" with `headers` (each "Name: value"), the request's end, nothing else.
std::string HttpGet(const std::string& path, const std::vector<std::string>& headers);
// The status of the answer in `response` ("HTTP/1.1 421 ..."), -1 when there is none.
int HttpStatus(const std::string& response);
// The body of a whole answer that was not sent in chunks.
std::string HttpBody(const std::string& response);
// Sends `request` on a connection of its own and returns all that came until the server closed
// it, or `ms` passed.
std::string HttpExchange(int port, const std::string& request, int ms = 30000);

// Reads every peer as data come, sleeping in poll between, until `done` holds for what each has
// received or `ms` passed: how many it holds for.
size_t WaitForAll(std::vector<std::unique_ptr<HttpPeer>>& peers,
                  const std::function<bool(const std::string&)>& done, int ms);

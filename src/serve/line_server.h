// `serve`: the live page of the line over HTTP (cpp-httplib), read only. GET / gives the page,
// /line.js, /line.css and /icon.svg its script, style and icon (part of the program, made from
// src/serve/page and the program's icon at build time); GET /api/line?day=&lot=&operator= the line
// as JSON (store::ReadLineView); GET /api/events a stream of server-sent events that says "changed"
// whenever the store has stored records (PostgreSQL's NOTIFY on channel ktprog_line, which the
// store's tables send), so the page asks again within moments of a record arriving. No request
// changes anything: other methods get 405. Every answer carries a Content-Security-Policy that
// allows no inline script and nothing from elsewhere.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <pqxx/pqxx>
#include <string>
#include <thread>
#include <vector>

#include "store/connection.h"
#include "store/store_address.h"

namespace httplib {
class Server;
}

namespace serve {

// Server-sent event streams open at once; a page beyond them asks every two seconds instead.
constexpr int EVENT_STREAMS = 24;

class LineServer {
  public:
    // `tell` hears what the console should say (the store away, the store back); it may be
    // called from any thread.
    LineServer(store::StoreAddress address, std::function<void(const std::string&)> tell);
    ~LineServer();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    // Takes the address to listen on (port 0: a free one). Empty, or why not.
    std::string Bind(const std::string& host, int port);
    int Port() const { return port_; }
    // Serves until Stop; returns once the connections are closed.
    void Serve();
    // From any thread.
    void Stop();

  private:
    void Route();
    void Listen();  // the thread that waits for the store's word
    void Changed();
    std::unique_ptr<store::Connection> TakeConnection();
    void GiveBack(std::unique_ptr<store::Connection> connection);
    void StoreAway(const std::string& problem);
    void StoreBack();

    const store::StoreAddress address_;
    const std::function<void(const std::string&)> tell_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    int stopFd_ = -1;  // an eventfd: readable once Stop was called
    std::thread listener_;

    std::mutex mutex_;
    std::condition_variable changed_;
    long generation_ = 0;  // one more for every word from the store
    bool stopping_ = false;
    bool away_ = false;  // the store could not be asked lately
    int streams_ = 0;
    std::vector<std::unique_ptr<store::Connection>> idle_;  // connections for requests
};

// The address `listen` names: "HOST:PORT" or "[IPv6]:PORT". False with `problem` otherwise.
bool ReadListenAddress(const std::string& listen, std::string& host, int& port,
                       std::string& problem);
// Whether `host` is a loopback address (the page is then seen on this machine alone).
bool IsLoopback(const std::string& host);

}  // namespace serve

// `serve`: the live page of the line over HTTP (cpp-httplib), read only. GET / gives the page,
// /line.js, /line.css and /icon.svg its script, style and icon (part of the program, made from
// src/serve/page and the program's icon at build time); GET /api/line?day=&lot=&operator= the line
// as JSON (store::ReadLineView); GET /api/events a stream of server-sent events that says "changed"
// whenever the store has stored records (PostgreSQL's NOTIFY on channel ktprog_line, which the
// store's tables send), so the page asks again within moments of a record arriving. No request
// changes anything: other methods get 405. Every answer carries a Content-Security-Policy that
// allows no inline script and nothing from elsewhere.
//
// It answers only to its own name: a request whose Host is not the address it listens on, the
// address of this machine the connection came to, `localhost` or a name it was given beside them
// gets 421 (a page of another site that had its name resolve to this machine cannot read the
// line). A filter that is no day, or no name the store could hold, is a 400 that says why.
//
// Hundreds of pages may watch at once: every connection has a thread of its own (cpp-httplib's
// task queue made so), so an event stream, a connection left idle or a client slow to send its
// request never keeps another's request waiting; a connection is closed after its answer, one
// that brings no request or stalls is closed after a few seconds, a stream to a page that
// vanished within a minute. The line for one filter is asked of the store once per word from
// it, and that answer is shared by every page that asks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <thread>
#include <vector>

#include "store/connection.h"
#include "store/line_view.h"
#include "store/store_address.h"

namespace httplib {
class Server;
}

namespace serve {

// Connections served at once, each in a thread of its own; those beyond wait for one to end.
constexpr int CONNECTIONS = 2000;
// Pages that may watch the line at once (open event streams), at most three quarters of the
// connections; a page beyond them asks every two seconds instead.
constexpr int EVENT_STREAMS = 1000;
// Files a serve process wants to be able to open: its connections and the few of its own (the
// store's connections, its listening socket). The command raises its limit so far when it may.
constexpr int OPEN_FILES_WANTED = CONNECTIONS + 64;
// Bytes a lot or an operator name given as a filter may have.
constexpr size_t FILTER_BYTES = 256;

// The names a request may give as its Host: the host serve listens on (as given to --listen)
// and those given with --allow-host, each as CanonicalHost gives it.
struct HostNames {
    std::string listen;
    std::vector<std::string> allowed;
};

enum class HostCheck {
    Allowed,
    Missing,    // no Host header
    Malformed,  // not a host name or address (with an optional port), or given twice
    Other,      // a name or address other than this server's
};

class LineServer {
  public:
    // `tell` hears what the console should say (the store away, the store back, a request for
    // another host refused); it may be called from any thread.
    LineServer(store::StoreAddress address, std::function<void(const std::string&)> tell);
    ~LineServer();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    // Takes the address to listen on (port 0: a free one) and the names a request may give as
    // its Host beside it (from ReadHostName). Empty, or why not.
    std::string Bind(const std::string& host, int port,
                     const std::vector<std::string>& allowedHosts = {});
    int Port() const { return port_; }
    // Serves until Stop; returns once the connections are closed.
    void Serve();
    // From any thread.
    void Stop();

    // Event streams that may be open at once here (EVENT_STREAMS, fewer when the process may
    // open fewer files).
    int StreamLimit() const { return streamLimit_; }

  private:
    // The line for one filter as the page gets it.
    struct Answer {
        int status = 200;
        std::shared_ptr<const std::string> body;
    };
    // The last answer for one filter, and whether the store is being asked for it.
    struct AnswerSlot {
        std::optional<Answer> answer;
        long generation = -1;  // of the store's word when the question went out
        std::chrono::steady_clock::time_point made;
        bool asking = false;
        long round = 0;   // one more for every answer
        int waiting = 0;  // requests waiting for the answer under way
    };

    void Route();
    void Listen();  // the thread that waits for the store's word
    void Changed();
    Answer LineAnswer(const store::LineFilter& filter);
    Answer AskStore(const store::LineFilter& filter);
    void ForgetOldAnswers();
    void Refused(const std::string& name);
    std::unique_ptr<store::Connection> TakeConnection();
    void GiveBack(std::unique_ptr<store::Connection> connection);
    void StoreAway(const std::string& problem);
    void StoreBack();

    const store::StoreAddress address_;
    const std::function<void(const std::string&)> tell_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    int listenFd_ = -1;  // the listening socket, once bound
    int connections_ = CONNECTIONS;
    int streamLimit_ = EVENT_STREAMS;
    HostNames hosts_;
    int stopFd_ = -1;  // an eventfd: readable once Stop was called
    std::thread listener_;

    std::mutex mutex_;
    std::condition_variable changed_;   // the store's word came, or Stop
    std::condition_variable answered_;  // an answer came
    std::condition_variable storeFree_;
    long generation_ = 0;  // one more for every word from the store
    bool stopping_ = false;
    bool away_ = false;  // the store could not be asked lately
    int streams_ = 0;
    int asking_ = 0;                                       // questions to the store under way
    std::map<std::string, AnswerSlot> answers_;            // by filter
    std::vector<std::string> refusedHosts_;                // told on the console once each
    std::vector<std::unique_ptr<store::Connection>> idle_;  // connections for requests
};

// The address `listen` names: "HOST:PORT" or "[IPv6]:PORT". False with `problem` otherwise.
bool ReadListenAddress(const std::string& listen, std::string& host, int& port,
                       std::string& problem);
// Whether `host` is a loopback address (the page is then seen on this machine alone).
bool IsLoopback(const std::string& host);

// A host as requests are matched against it: a name in lower case without a final dot, an IPv4
// address in dotted decimal, an IPv6 address in its shortest form (one that stands for an IPv4
// address as that address). Empty for text that is neither a host name nor an address.
std::string CanonicalHost(const std::string& text);
// A name or address for --allow-host ("line-a.example", "192.168.1.10", "fe80::1" or "[fe80::1]",
// no port): `name` as CanonicalHost gives it. False with `problem` otherwise.
bool ReadHostName(const std::string& text, std::string& name, std::string& problem);
// Whether a request may be answered, by its Host headers (none, one or several) and the address of
// this machine its connection came to. `name` is the host it asked for when its header was well
// formed, as CanonicalHost gives it. The port in the header is not compared: a name that reaches
// this server is its own whatever port a proxy or a forwarding put in front of it.
HostCheck CheckHost(const HostNames& names, const std::vector<std::string>& hostHeaders,
                    const std::string& localAddress, std::string& name);

// The filters of /api/line from its query (each of day, lot and operator at most once; others
// are passed over): day a date of the calendar as YYYY-MM-DD (`today` when not given), lot and
// operator UTF-8 text without NUL of at most FILTER_BYTES bytes (empty: all). False with
// `problem`, which says what was wrong, otherwise.
bool ReadLineFilter(const std::multimap<std::string, std::string>& query, const std::string& today,
                    store::LineFilter& filter, std::string& problem);

}  // namespace serve

#include "serve/line_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <nlohmann/json.hpp>

#include "serve/line_json.h"
#include "store/connection.h"
#include "store/line_view.h"

// The page's files, made part of the program at build time.
extern const unsigned char pageIndexHtml[];
extern const std::size_t pageIndexHtml_size;
extern const unsigned char pageLineJs[];
extern const std::size_t pageLineJs_size;
extern const unsigned char pageLineCss[];
extern const std::size_t pageLineCss_size;
extern const unsigned char pageIconSvg[];
extern const std::size_t pageIconSvg_size;

namespace serve {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* JSON_TYPE = "application/json; charset=utf-8";
constexpr const char* TEXT_TYPE = "text/plain; charset=utf-8";
// Questions to the store at once, each on a connection of its own that is kept for the next.
constexpr int STORE_QUESTIONS = 4;
// How long an event stream stays quiet before it says it is still there (a stream whose page
// went away is noticed then).
constexpr auto KEEP_ALIVE = std::chrono::seconds(15);
// How long the wait for the store's word pauses after the store could not be reached.
constexpr int RETRY_MS = 2000;
// A connection that brings no request for this long is closed, and so is one whose request or
// answer stalls this long.
constexpr time_t IDLE_SECONDS = 5;
// Requests a connection may carry. One: the connection is closed after its answer. The library
// waits for a connection's next request by waking every ten milliseconds, so the connections of
// five hundred pages that asked after a record kept open for their next question would cost a
// core for the whole idle time; a page asks only when told, and a new connection costs less.
constexpr size_t REQUESTS_PER_CONNECTION = 1;
// A connection whose data the other end has not acknowledged for this long is ended by the
// system: a stream to a page that vanished (a laptop closed, a cable pulled) ends at the next
// "still here" after it.
constexpr unsigned int UNACKNOWLEDGED_MS = 30000;
// A connection's thread needs little stack: what it reads and writes is kept on the heap.
constexpr size_t CONNECTION_STACK_BYTES = 512 * 1024;
// Files kept for other uses than connections: the store's connections, the listening socket, the
// standard streams, the eventfds.
constexpr int FILES_OF_OUR_OWN = 64;
// An answer is shared for as long as the store has said nothing new, but not longer than this: a
// port's state also changes with the time (running turns silent after ten minutes), and a change
// the store did not announce is seen that soon.
constexpr auto ANSWER_AGE = std::chrono::seconds(2);
// Filters whose last answer is kept.
constexpr size_t ANSWER_SLOTS = 64;
// Hosts that requests were refused for which the console is told of, each once.
constexpr size_t REFUSED_HOSTS_TOLD = 16;

// Runs each connection in a thread of its own, up to `limit` at once; a connection beyond them
// waits in its turn for one to end. A page's event stream, an idle connection or a client slow to
// send its request holds only its own thread, never one that a request waits for.
class ConnectionThreads final : public httplib::TaskQueue {
  public:
    explicit ConnectionThreads(size_t limit) : state_(std::make_shared<State>()) {
        state_->limit = std::max<size_t>(limit, 1);
    }

    void enqueue(std::function<void()> task) override {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->running >= state_->limit) {
                state_->waiting.push_back(std::move(task));
                return;
            }
            ++state_->running;
        }
        if (Start(task)) return;
        // No thread to be had (the system's limit): the connection waits for one that ends, or
        // is served here when none runs.
        std::unique_lock<std::mutex> lock(state_->mutex);
        if (--state_->running > 0) {
            state_->waiting.push_back(std::move(task));
            return;
        }
        lock.unlock();
        task();
    }

    // Waits until every connection has ended; the server takes no new ones by then.
    void shutdown() override {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->ended.wait(lock, [this] { return state_->running == 0; });
        // Connections left waiting when no thread was to be had.
        while (!state_->waiting.empty()) {
            std::function<void()> task = std::move(state_->waiting.front());
            state_->waiting.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

  private:
    // Shared with the threads, which may outlive the queue by the moment it takes them to end.
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        std::deque<std::function<void()>> waiting;
        size_t running = 0;
        size_t limit = 1;
    };
    struct Work {
        std::shared_ptr<State> state;
        std::function<void()> task;
    };

    // Starts a thread for `task`; false, with `task` left as it was, when none could be started.
    bool Start(std::function<void()>& task) {
        auto work = std::make_unique<Work>(Work{state_, std::move(task)});
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, CONNECTION_STACK_BYTES);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        const int error = pthread_create(&thread, &attributes, &Run, work.get());
        pthread_attr_destroy(&attributes);
        if (error == 0) {
            work.release();  // the thread's now
            return true;
        }
        task = std::move(work->task);
        return false;
    }

    // A connection's thread: its connection, then those waiting, until none waits.
    static void* Run(void* argument) {
        std::unique_ptr<Work> work(static_cast<Work*>(argument));
        State& state = *work->state;
        for (;;) {
            work->task();
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.waiting.empty()) {
                --state.running;
                state.ended.notify_all();
                return nullptr;
            }
            work->task = std::move(state.waiting.front());
            state.waiting.pop_front();
        }
    }

    std::shared_ptr<State> state_;
};

// A file of the page, as it is.
void PageFile(httplib::Server& s, const char* path, const char* contentType,
              const unsigned char* data, std::size_t size) {
    s.Get(path, [=](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-cache");
        response.set_content(reinterpret_cast<const char*>(data), size, contentType);
    });
}

// The server's local date, which the page shows unless told another.
std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Whether `text` has the shape YYYY-MM-DD.
bool IsDayShaped(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// Whether `text`, shaped YYYY-MM-DD, is a day of the calendar.
bool IsCalendarDay(const std::string& text) {
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(5, 2));
    const int day = std::stoi(text.substr(8, 2));
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool IsUtf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

std::string ErrorJson(const std::string& text) {
    return nlohmann::json{{"error", text}}.dump(-1, ' ', false,
                                                nlohmann::json::error_handler_t::replace);
}

// An IP address as CanonicalHost gives it; empty when `text` is none.
std::string CanonicalAddress(const std::string& text) {
    char out[INET6_ADDRSTRLEN];
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return ::inet_ntop(AF_INET, &v4, out, sizeof out) ? out : "";
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return "";
    // An IPv4 address as a socket open to both kinds gives it.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return ::inet_ntop(AF_INET, &v6.s6_addr[12], out, sizeof out);
    return ::inet_ntop(AF_INET6, &v6, out, sizeof out) ? out : "";
}

// The host of a Host header (a name, an IPv4 address or a bracketed IPv6 address, then perhaps a
// colon and a port), as CanonicalHost gives it; empty when the header is none of them.
std::string HostOfHeader(const std::string& header) {
    std::string host = header;
    std::string port;
    const size_t colon = header.front() == '[' ? header.find("]:") : header.find(':');
    if (colon != std::string::npos) {
        host = header.substr(0, colon + (header.front() == '[' ? 1 : 0));
        port = header.substr(host.size() + 1);
    }
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        (!port.empty() && std::stoi(port) > 65535))
        return "";
    // A bare IPv6 address is no Host: its colons would be taken for the port's.
    if (host.front() != '[' && host.find(':') != std::string::npos) return "";
    return CanonicalHost(host);
}

// Waits until `fd` or the stop descriptor is readable (`ms` < 0: however long). True when it
// was `fd`, false on stop or timeout.
bool WaitFor(int fd, int stopFd, int ms) {
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
    const nfds_t count = fd >= 0 ? 2 : 1;
    timespec limit{ms / 1000, (ms % 1000) * 1000000L};
    for (;;) {
        const int n = ::ppoll(fds, count, ms < 0 ? nullptr : &limit, nullptr);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (fds[0].revents) return false;
        return true;
    }
}

// Hears the store's word on the page's channel.
class Word final : public pqxx::notification_receiver {
  public:
    Word(pqxx::connection_base& c, std::function<void()> heard)
        : pqxx::notification_receiver(c, "ktprog_line"), heard_(std::move(heard)) {}
    void operator()(const std::string&, int) override { heard_(); }

  private:
    std::function<void()> heard_;
};

}  // namespace

bool ReadListenAddress(const std::string& listen, std::string& host, int& port,
                       std::string& problem) {
    const size_t colon = listen.rfind(':');
    problem = "--listen " + listen + ": give HOST:PORT (127.0.0.1:8080, [::1]:8080)";
    if (colon == std::string::npos || colon == 0) return false;
    host = listen.substr(0, colon);
    if (host.front() == '[') {
        if (host.back() != ']' || host.size() < 3) return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false;
    }
    const std::string digits = listen.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(digits);
    if (port > 65535) return false;
    problem.clear();
    return true;
}

bool IsLoopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string CanonicalHost(const std::string& text) {
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
        const std::string inside = text.substr(1, text.size() - 2);
        return inside.find(':') != std::string::npos ? CanonicalAddress(inside) : "";
    }
    if (std::string address = CanonicalAddress(text); !address.empty()) return address;
    std::string name = text;
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.size() > 253 || name.front() == '.' ||
        name.find("..") != std::string::npos)
        return "";
    for (char& c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '.' && c != '_') return "";
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

bool ReadHostName(const std::string& text, std::string& name, std::string& problem) {
    name = CanonicalHost(text);
    if (!name.empty()) return true;
    problem = "--allow-host " + text +
              ": give a host name or an address, without a port (line-a.example, 192.168.1.10, "
              "fe80::1)";
    return false;
}

HostCheck CheckHost(const HostNames& names, const std::vector<std::string>& hostHeaders,
                    const std::string& localAddress, std::string& name) {
    name.clear();
    if (hostHeaders.empty()) return HostCheck::Missing;
    if (hostHeaders.size() > 1 || hostHeaders[0].empty()) return HostCheck::Malformed;
    name = HostOfHeader(hostHeaders[0]);
    if (name.empty()) return HostCheck::Malformed;
    if (name == "localhost" || name == names.listen ||
        std::find(names.allowed.begin(), names.allowed.end(), name) != names.allowed.end())
        return HostCheck::Allowed;
    // The address of this machine the connection came to (a server listening on every address
    // answers to each of them); a link-local one without its zone.
    if (name == CanonicalAddress(localAddress.substr(0, localAddress.find('%'))))
        return HostCheck::Allowed;
    return HostCheck::Other;
}

bool ReadLineFilter(const std::multimap<std::string, std::string>& query, const std::string& today,
                    store::LineFilter& filter, std::string& problem) {
    filter = store::LineFilter{};
    const std::pair<std::string, std::string*> fields[] = {
        {"day", &filter.day}, {"lot", &filter.lot}, {"operator", &filter.operatorName}};
    for (const auto& [name, value] : fields) {
        const size_t count = query.count(name);
        if (count == 0) continue;
        if (count > 1) {
            problem = name + " is given " + std::to_string(count) + " times: give it once";
            return false;
        }
        *value = query.find(name)->second;
        if (value->find('\0') != std::string::npos) {
            problem = name + " holds a NUL byte";
            return false;
        }
        if (value->size() > FILTER_BYTES) {
            problem = name + " is longer than " + std::to_string(FILTER_BYTES) + " bytes";
            return false;
        }
        if (!IsUtf8(*value)) {
            problem = name + " is not UTF-8 text";
            return false;
        }
    }
    if (filter.day.empty()) {
        filter.day = today;
    } else if (!IsDayShaped(filter.day)) {
        problem = "day must be a date as YYYY-MM-DD";
        return false;
    } else if (!IsCalendarDay(filter.day)) {
        problem = "day " + filter.day + " is no date of the calendar";
        return false;
    }
    return true;
}

LineServer::LineServer(store::StoreAddress address, std::function<void(const std::string&)> tell)
    : address_(std::move(address)),
      tell_(std::move(tell)),
      server_(std::make_unique<httplib::Server>()),
      stopFd_(::eventfd(0, EFD_CLOEXEC)) {
    // As many connections as the process may open files for, up to CONNECTIONS.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        connections_ = static_cast<int>(std::clamp<rlim_t>(files.rlim_cur, 2 * FILES_OF_OUR_OWN,
                                                           CONNECTIONS + FILES_OF_OUR_OWN)) -
                       FILES_OF_OUR_OWN;
    streamLimit_ = std::min(EVENT_STREAMS, connections_ * 3 / 4);
    const size_t connections = static_cast<size_t>(connections_);
    server_->new_task_queue = [connections] { return new ConnectionThreads(connections); };
    server_->set_keep_alive_max_count(REQUESTS_PER_CONNECTION);
    server_->set_keep_alive_timeout(IDLE_SECONDS);
    server_->set_read_timeout(IDLE_SECONDS, 0);
    server_->set_write_timeout(IDLE_SECONDS, 0);
    server_->set_tcp_nodelay(true);
    server_->set_socket_options([this](int fd) {
        httplib::default_socket_options(fd);
        // Every connection the socket accepts has it too.
        const unsigned int unacknowledged = UNACKNOWLEDGED_MS;
        ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
        listenFd_ = fd;
    });
    Route();
}

LineServer::~LineServer() {
    Stop();
    if (listener_.joinable()) listener_.join();
    if (stopFd_ >= 0) ::close(stopFd_);
}

std::string LineServer::Bind(const std::string& host, int port,
                             const std::vector<std::string>& allowedHosts) {
    hosts_.listen = CanonicalHost(host);
    hosts_.allowed.clear();
    for (const std::string& name : allowedHosts) hosts_.allowed.push_back(CanonicalHost(name));
    errno = 0;
    bool bound = false;
    if (port == 0) {
        port_ = server_->bind_to_any_port(host);
        bound = port_ > 0;
    } else if (server_->bind_to_port(host, port)) {
        port_ = port;
        bound = true;
    }
    if (bound) {
        // Room for many pages connecting at once: the library asks for a queue of five.
        if (listenFd_ >= 0) ::listen(listenFd_, SOMAXCONN);
        return "";
    }
    const int error = errno;
    return "cannot listen on " + host + ":" + std::to_string(port) +
           (error ? std::string(": ") + std::strerror(error) : std::string()) +
           " (is the port taken, or the host not an address of this machine?)";
}

void LineServer::Serve() {
    listener_ = std::thread([this] { Listen(); });
    server_->listen_after_bind();
}

void LineServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    changed_.notify_all();
    const uint64_t one = 1;
    if (stopFd_ >= 0 && ::write(stopFd_, &one, sizeof one) < 0) {
        // The listener then ends with its next word from the store; nothing else waits on it.
    }
    server_->stop();
}

void LineServer::Route() {
    httplib::Server& s = *server_;
    s.set_default_headers({
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
         "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
    });
    // A request for another host is refused whatever it asks: a page of another site whose name
    // was made to lead here would otherwise read the line. Nothing here changes anything: only
    // GET and HEAD.
    s.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        using Handled = httplib::Server::HandlerResponse;
        std::vector<std::string> hosts;
        for (auto [at, end] = request.headers.equal_range("Host"); at != end; ++at)
            hosts.push_back(at->second);
        std::string name;
        switch (CheckHost(hosts_, hosts, request.local_addr, name)) {
            case HostCheck::Allowed:
                break;
            case HostCheck::Missing:
                response.status = 400;
                response.set_content("a request must name its Host\n", TEXT_TYPE);
                return Handled::Handled;
            case HostCheck::Malformed:
                response.status = 400;
                response.set_content("the Host header must be one host name or address\n",
                                     TEXT_TYPE);
                return Handled::Handled;
            case HostCheck::Other:
                Refused(name);
                response.status = 421;
                response.set_content("this page does not answer to " + name +
                                         ": only to the address serve listens on, localhost "
                                         "and the names given with --allow-host\n",
                                     TEXT_TYPE);
                return Handled::Handled;
        }
        if (request.method == "GET" || request.method == "HEAD") return Handled::Unhandled;
        response.status = 405;
        response.set_header("Allow", "GET, HEAD");
        response.set_content("this page is read only: GET and HEAD alone\n", TEXT_TYPE);
        return Handled::Handled;
    });
    s.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) return;
        const char* what = response.status == 404   ? "not found"
                           : response.status == 400 ? "bad request"
                                                    : "error";
        response.set_content(std::to_string(response.status) + " " + what + "\n", TEXT_TYPE);
    });
    PageFile(s, "/", "text/html; charset=utf-8", pageIndexHtml, pageIndexHtml_size);
    PageFile(s, "/line.js", "text/javascript; charset=utf-8", pageLineJs, pageLineJs_size);
    PageFile(s, "/line.css", "text/css; charset=utf-8", pageLineCss, pageLineCss_size);
    PageFile(s, "/icon.svg", "image/svg+xml", pageIconSvg, pageIconSvg_size);

    s.Get("/api/line", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        store::LineFilter filter;
        std::string problem;
        if (!ReadLineFilter(request.params, Today(), filter, problem)) {
            response.status = 400;
            response.set_content(ErrorJson(problem), JSON_TYPE);
            return;
        }
        const Answer answer = LineAnswer(filter);
        response.status = answer.status;
        if (answer.status != 200) {
            response.set_content(*answer.body, JSON_TYPE);
            return;
        }
        // Every page that asks is sent the one text; none is copied for it.
        std::shared_ptr<const std::string> body = answer.body;
        response.set_content_provider(
            body->size(), JSON_TYPE, [body](size_t offset, size_t length, httplib::DataSink& sink) {
                return sink.write(body->data() + offset, length);
            });
    });

    s.Get("/api/events", [this](const httplib::Request&, httplib::Response& response) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (streams_ >= streamLimit_ || stopping_) {
                response.status = 503;
                response.set_content(ErrorJson("too many pages watch the line: ask again"),
                                     JSON_TYPE);
                return;
            }
            ++streams_;
        }
        response.set_header("Cache-Control", "no-store");
        auto seen = std::make_shared<long>(-1);
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, seen](size_t, httplib::DataSink& sink) {
                std::unique_lock<std::mutex> lock(mutex_);
                std::string text;
                if (*seen < 0) {
                    // The page asks for the line when the stream opens; from now on it is told.
                    *seen = generation_;
                    text = "retry: 2000\n\n";
                } else {
                    changed_.wait_for(lock, KEEP_ALIVE,
                                      [&] { return stopping_ || generation_ != *seen; });
                    if (stopping_) return false;
                    if (generation_ != *seen) {
                        *seen = generation_;
                        text = "event: changed\ndata: " + std::to_string(*seen) + "\n\n";
                    } else {
                        text = ": still here\n\n";
                    }
                }
                lock.unlock();
                return sink.write(text.data(), text.size());
            },
            [this](bool) {
                std::lock_guard<std::mutex> lock(mutex_);
                --streams_;
            });
    });
}

// The line for `filter`: the answer already made since the store's last word, when there is one
// and it is fresh; the one under way for another request, waited for; else asked of the store now
// (a few questions at once, the others waiting their turn).
LineServer::Answer LineServer::LineAnswer(const store::LineFilter& filter) {
    // A filter holds no NUL, so NULs part them.
    const std::string key = filter.day + '\0' + filter.lot + '\0' + filter.operatorName;
    std::unique_lock<std::mutex> lock(mutex_);
    // Not forgotten while this request asks for it or waits for it.
    AnswerSlot& slot = answers_[key];
    for (;;) {
        if (slot.answer && slot.answer->status == 200 && slot.generation == generation_ &&
            Clock::now() - slot.made < ANSWER_AGE)
            return *slot.answer;
        if (!slot.asking) break;
        const long round = slot.round;
        ++slot.waiting;
        answered_.wait(lock, [&] { return slot.round != round; });
        --slot.waiting;
        // What the store answered to the question under way, whatever it was.
        if (slot.answer) return *slot.answer;
    }
    slot.asking = true;
    storeFree_.wait(lock, [&] { return asking_ < STORE_QUESTIONS; });
    ++asking_;
    const long generation = generation_;
    const Clock::time_point asked = Clock::now();
    lock.unlock();
    Answer answer = AskStore(filter);
    lock.lock();
    --asking_;
    storeFree_.notify_one();
    slot.answer = answer;
    slot.generation = generation;
    slot.made = asked;
    slot.asking = false;
    ++slot.round;
    answered_.notify_all();
    ForgetOldAnswers();
    return answer;
}

LineServer::Answer LineServer::AskStore(const store::LineFilter& filter) {
    try {
        std::unique_ptr<store::Connection> c = TakeConnection();
        store::LineView view;
        {
            pqxx::read_transaction t(*c);
            view = store::ReadLineView(t, filter);
        }
        GiveBack(std::move(c));
        StoreBack();
        return {200, std::make_shared<const std::string>(LineViewJson(view))};
    } catch (const std::exception& e) {
        // A store without the tables says what to do about it.
        const bool noTables = dynamic_cast<const pqxx::undefined_table*>(&e) != nullptr;
        const std::string problem =
            noTables ? store::StoreProblem(address_) : store::Problem(address_, e);
        StoreAway(problem);
        return {503, std::make_shared<const std::string>(ErrorJson(problem))};
    }
}

// Keeps the answers of at most ANSWER_SLOTS filters: those no longer current go first, then the
// oldest; never one a request asks for or waits for.
void LineServer::ForgetOldAnswers() {
    if (answers_.size() <= ANSWER_SLOTS) return;
    const Clock::time_point now = Clock::now();
    auto inUse = [](const AnswerSlot& slot) { return slot.asking || slot.waiting > 0; };
    for (auto at = answers_.begin(); at != answers_.end();) {
        const AnswerSlot& slot = at->second;
        const bool current = slot.generation == generation_ && now - slot.made < ANSWER_AGE;
        at = !inUse(slot) && !current ? answers_.erase(at) : std::next(at);
    }
    while (answers_.size() > ANSWER_SLOTS) {
        auto oldest = answers_.end();
        for (auto at = answers_.begin(); at != answers_.end(); ++at)
            if (!inUse(at->second) &&
                (oldest == answers_.end() || at->second.made < oldest->second.made))
                oldest = at;
        if (oldest == answers_.end()) return;
        answers_.erase(oldest);
    }
}

void LineServer::Refused(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (refusedHosts_.size() >= REFUSED_HOSTS_TOLD ||
            std::find(refusedHosts_.begin(), refusedHosts_.end(), name) != refusedHosts_.end())
            return;
        refusedHosts_.push_back(name);
    }
    tell_("refused requests for the host " + name +
          ": the page answers only to the address serve listens on, localhost and the names "
          "given with --allow-host");
}

void LineServer::Changed() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

// Waits for the store's word (LISTEN ktprog_line) on a connection of its own, sleeping in the
// kernel on its socket and the stop descriptor; a store that goes away is waited for. Losing the
// store counts as a word too: what was answered before is not shared any more (it may have
// changed unheard), and the pages ask again, to be told that the store is away.
void LineServer::Listen() {
    bool listening = false;
    while (true) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        try {
            std::unique_ptr<store::Connection> c = store::Connect(address_);
            Word word(*c, [this] { Changed(); });
            c->get_notifs();  // the LISTEN goes out with the first exchange
            listening = true;
            StoreBack();
            // What came while no one listened.
            Changed();
            for (;;) {
                const int socket = c->sock();
                if (socket < 0)
                    throw pqxx::broken_connection("the connection to the store was lost");
                if (!WaitFor(socket, stopFd_, -1)) break;
                c->get_notifs();
            }
            return;  // stopped
        } catch (const std::exception& e) {
            StoreAway(store::Problem(address_, e));
            if (listening) Changed();
            listening = false;
        }
        WaitFor(-1, stopFd_, RETRY_MS);
    }
}

std::unique_ptr<store::Connection> LineServer::TakeConnection() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            std::unique_ptr<store::Connection> c = std::move(idle_.back());
            idle_.pop_back();
            if (c->is_open()) return c;
        }
    }
    return store::Connect(address_);
}

void LineServer::GiveBack(std::unique_ptr<store::Connection> connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() < static_cast<size_t>(STORE_QUESTIONS)) idle_.push_back(std::move(connection));
}

void LineServer::StoreAway(const std::string& problem) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (away_) return;
        away_ = true;
        // Connections made before may be broken too.
        idle_.clear();
    }
    tell_(problem + "; the page says so and asks again");
}

void LineServer::StoreBack() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!away_) return;
        away_ = false;
    }
    tell_("the store " + address_.shown + " answers again");
}

}  // namespace serve

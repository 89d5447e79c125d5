#include "serve/line_server.h"

#include <httplib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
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

constexpr const char* JSON_TYPE = "application/json; charset=utf-8";
// Connections kept open for the page's requests.
constexpr size_t IDLE_CONNECTIONS = 4;
// How long an event stream stays quiet before it says it is still there (a stream whose page
// went away is noticed then).
constexpr auto KEEP_ALIVE = std::chrono::seconds(15);
// How long the wait for the store's word pauses after the store could not be reached.
constexpr int RETRY_MS = 2000;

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

bool IsDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

std::string ErrorJson(const std::string& text) {
    return nlohmann::json{{"error", text}}.dump(-1, ' ', false,
                                                nlohmann::json::error_handler_t::replace);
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

LineServer::LineServer(store::StoreAddress address, std::function<void(const std::string&)> tell)
    : address_(std::move(address)),
      tell_(std::move(tell)),
      server_(std::make_unique<httplib::Server>()),
      stopFd_(::eventfd(0, EFD_CLOEXEC)) {
    // A thread for each open event stream, and some for the requests beside them.
    server_->new_task_queue = [] { return new httplib::ThreadPool(EVENT_STREAMS + 8); };
    Route();
}

LineServer::~LineServer() {
    Stop();
    if (listener_.joinable()) listener_.join();
    if (stopFd_ >= 0) ::close(stopFd_);
}

std::string LineServer::Bind(const std::string& host, int port) {
    errno = 0;
    if (port == 0) {
        port_ = server_->bind_to_any_port(host);
        if (port_ > 0) return "";
    } else if (server_->bind_to_port(host, port)) {
        port_ = port;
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
    // Nothing here changes anything: only GET and HEAD.
    s.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        if (request.method == "GET" || request.method == "HEAD")
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 405;
        response.set_header("Allow", "GET, HEAD");
        response.set_content("this page is read only: GET and HEAD alone\n",
                             "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });
    s.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) return;
        const char* what = response.status == 404   ? "not found"
                           : response.status == 400 ? "bad request"
                                                    : "error";
        response.set_content(std::to_string(response.status) + " " + what + "\n",
                             "text/plain; charset=utf-8");
    });
    PageFile(s, "/", "text/html; charset=utf-8", pageIndexHtml, pageIndexHtml_size);
    PageFile(s, "/line.js", "text/javascript; charset=utf-8", pageLineJs, pageLineJs_size);
    PageFile(s, "/line.css", "text/css; charset=utf-8", pageLineCss, pageLineCss_size);
    PageFile(s, "/icon.svg", "image/svg+xml", pageIconSvg, pageIconSvg_size);

    s.Get("/api/line", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        store::LineFilter filter;
        filter.day = request.get_param_value("day");
        if (filter.day.empty()) filter.day = Today();
        if (!IsDay(filter.day)) {
            response.status = 400;
            response.set_content(ErrorJson("day must be YYYY-MM-DD"), JSON_TYPE);
            return;
        }
        filter.lot = request.get_param_value("lot");
        filter.operatorName = request.get_param_value("operator");
        try {
            std::unique_ptr<store::Connection> c = TakeConnection();
            store::LineView view;
            {
                pqxx::read_transaction t(*c);
                view = store::ReadLineView(t, filter);
            }
            GiveBack(std::move(c));
            StoreBack();
            response.set_content(LineViewJson(view), JSON_TYPE);
        } catch (const std::exception& e) {
            // A store without the tables says what to do about it.
            const bool noTables = dynamic_cast<const pqxx::undefined_table*>(&e) != nullptr;
            const std::string problem =
                noTables ? store::StoreProblem(address_) : store::Problem(address_, e);
            StoreAway(problem);
            response.status = 503;
            response.set_content(ErrorJson(problem), JSON_TYPE);
        }
    });

    s.Get("/api/events", [this](const httplib::Request&, httplib::Response& response) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (streams_ >= EVENT_STREAMS || stopping_) {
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

void LineServer::Changed() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

// Waits for the store's word (LISTEN ktprog_line) on a connection of its own, sleeping in the
// kernel on its socket and the stop descriptor; a store that goes away is waited for.
void LineServer::Listen() {
    while (true) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        try {
            std::unique_ptr<store::Connection> c = store::Connect(address_);
            Word word(*c, [this] { Changed(); });
            c->get_notifs();  // the LISTEN goes out with the first exchange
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
    if (idle_.size() < IDLE_CONNECTIONS) idle_.push_back(std::move(connection));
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

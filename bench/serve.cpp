// The live page's server (`ktprog-cli serve`) on loopback against a PostgreSQL server of the
// benchmark's own, with pages played by plain connections:
//  - a request for another host (`curl -sv -H 'Host: evil.example'`, when curl is there);
//  - PAGES pages watching (event streams): how many are open, the server's memory and threads;
//    then in ROUNDS rounds a record handed to a run's sink (which stores it at once): how many
//    streams were told, and the time from the hand-over to the first and to the last stream
//    told;
//  - the PAGES pages asking for the line at once, as told pages do: the time until the last has
//    its answer;
//  - the same asking to keep their connections open: when serve has closed them, and its CPU
//    meanwhile;
//  - a request for a filter not asked before (so the store is asked) while 100 connections that
//    stopped in the middle of their request, 32 connections that sent nothing and 32 that asked
//    to be kept open are there, beside the same request with none of them; the median of ROUNDS
//    rounds each.
// Never fails on a time.
// Run: bench_serve [PAGES [ROUNDS]]   (default 500 and 7)

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "store/schema.h"
#include "store/store_address.h"
#include "store/store_sink.h"
#include "support/http_peer.h"
#include "support/line_rehearsal.h"
#include "support/pg_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

store::StoreAddress Address(const std::string& url) {
    std::string problem;
    return store::ReadStoreAddress(url, problem).value();
}

void Store(const std::string& url, const std::vector<line::LogRecord>& records) {
    std::string problem;
    std::unique_ptr<line::RecordSink> sink = store::OpenStoreSink(url, {}, problem);
    if (!sink) {
        std::printf("the store refused: %s\n", problem.c_str());
        return;
    }
    Play(records, "", sink.get());
    if (const std::string left = sink->Finish(); !left.empty())
        std::printf("the sink said: %s\n", left.c_str());
}

// A field of /proc/PID/status ("VmRSS:  12345 kB"), as its text.
std::string Status(pid_t pid, const std::string& field) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find(field + ":");
    if (at == std::string::npos) return "?";
    const size_t from = status.find_first_not_of(" \t", at + field.size() + 1);
    return status.substr(from, status.find('\n', from) - from);
}

// `count` new connections that each send `request` and wait until `answered` has come on each.
std::vector<std::unique_ptr<HttpPeer>> Open(int port, size_t count, const std::string& request,
                                            const char* answered) {
    std::vector<std::unique_ptr<HttpPeer>> peers;
    for (size_t i = 0; i < count; ++i) {
        peers.push_back(std::make_unique<HttpPeer>(port));
        peers.back()->Send(request);
    }
    if (*answered) {
        const std::string text = answered;
        WaitForAll(
            peers, [&](const std::string& r) { return r.find(text) != std::string::npos; }, 60000);
    }
    return peers;
}

// The CPU seconds the process has used so far.
double CpuSeconds(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command's name (which ends with the last ')'): utime and stime are
    // the 12th and 13th of them.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12) ticks += std::atof(field.c_str());
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Whether `received` holds a whole answer with its body (of Content-Length bytes).
bool WholeAnswer(const std::string& received) {
    const size_t end = received.find("\r\n\r\n");
    const size_t length = received.find("Content-Length: ");
    if (end == std::string::npos || length == std::string::npos) return false;
    return received.size() - end - 4 >= std::strtoul(received.c_str() + length + 16, nullptr, 10);
}

// One request for the line on a connection of its own: milliseconds until its whole answer.
double TimedRequest(int port, const std::string& host, const std::string& query, int& status) {
    const Clock::time_point start = Clock::now();
    HttpPeer page(port);
    page.Send(HttpGet("/api/line?" + query, {host, "Connection: close"}));
    page.WaitForClose(120000);
    const double ms = MsSince(start);
    status = HttpStatus(page.Received());
    return ms;
}

void PrintSpread(const char* what, std::vector<double> ms) {
    const Spread s = SpreadOf(std::move(ms));
    std::printf("%s: %.1f ms (%.1f - %.1f)\n", what, s.median, s.low, s.high);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t pages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    if (PgServer::ProgramDirectory().empty()) {
        std::printf("PostgreSQL's server programs are not installed (scripts/setup)\n");
        return 0;
    }
    PgServer server;
    if (!server.Start()) {
        std::printf("the store did not start: %s\n", server.Error().c_str());
        return 1;
    }
    const std::string url = server.CreateDatabase("line");
    if (const std::string problem = store::InitSchema(Address(url)).problem; !problem.empty()) {
        std::printf("the store's tables: %s\n", problem.c_str());
        return 1;
    }
    // A day of two stations, and a run still going whose chips are stored one a round.
    RehearsalPlan one, two, going;
    two.station = "ST2";
    two.runId = "ffffffffffffffffffffffffffffffff";
    going.station = "ST3";
    going.runId = "33333333333333333333333333333333";
    going.rounds = rounds + 2;  // four chips a round: enough
    Store(url, RehearsalRecords(one));
    Store(url, RehearsalRecords(two));
    const std::vector<line::LogRecord> goingRecords = RehearsalRecords(going);
    Store(url, {goingRecords.front()});

    const StartedCommand serve = StartCli({"serve", "--listen", "127.0.0.1:0", "--store", url});
    int port = 0;
    for (int waited = 0; waited < 30000 && port == 0; waited += 20) {
        const std::string out = ReadFile(serve.outputPath);
        const size_t at = out.find("http://127.0.0.1:");
        if (at != std::string::npos) port = std::atoi(out.c_str() + at + 17);
        if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (port == 0) {
        std::printf("serve did not start: %s\n", ReadFile(serve.outputPath).c_str());
        return 1;
    }
    const std::string portText = std::to_string(port);
    const std::string host = "Host: 127.0.0.1:" + portText;
    std::printf("serve on port %d (pid %d), %zu pages, %d rounds\n", port, serve.pid, pages,
                rounds);

    std::printf("\n-- a request for another host:\n");
    std::fflush(stdout);
    if (std::system("command -v curl >/dev/null") == 0) {
        const std::string curl =
            "curl -sv -H 'Host: evil.example' http://127.0.0.1:" + portText + "/api/line 2>&1";
        if (std::system(curl.c_str()) != 0) std::printf("(curl failed)\n");
    } else {
        const std::string answer =
            HttpExchange(port, HttpGet("/api/line", {"Host: evil.example", "Connection: close"}));
        std::printf("%s", answer.c_str());
    }
    std::fflush(stdout);

    std::printf("\n-- %zu pages watching:\n", pages);
    std::printf("serve before: VmRSS %s, threads %s\n", Status(serve.pid, "VmRSS").c_str(),
                Status(serve.pid, "Threads").c_str());
    std::vector<std::unique_ptr<HttpPeer>> streams =
        Open(port, pages, HttpGet("/api/events", {host, "Accept: text/event-stream"}), "");
    size_t open = WaitForAll(
        streams, [](const std::string& r) { return r.find("retry: 2000") != std::string::npos; },
        60000);
    std::printf("streams open: %zu of %zu\n", open, pages);
    std::printf("serve with them: VmRSS %s, VmHWM %s, threads %s\n",
                Status(serve.pid, "VmRSS").c_str(), Status(serve.pid, "VmHWM").c_str(),
                Status(serve.pid, "Threads").c_str());

    std::vector<double> toFirst, toLast;
    std::vector<size_t> told;
    // The sink of a run still going, as a station has it open: a record goes into the store the
    // moment it is handed over. Its first record also opens its connection, and is not timed.
    std::string problem;
    std::unique_ptr<line::RecordSink> sink = store::OpenStoreSink(url, {}, problem);
    if (!sink) {
        std::printf("the store refused: %s\n", problem.c_str());
        return 1;
    }
    for (int round = 1; round <= rounds + 1; ++round) {
        const Clock::time_point handed = Clock::now();
        sink->Take(goingRecords[static_cast<size_t>(round)]);
        // Every stream told once more: its count of "changed" reaches the round.
        std::vector<Clock::time_point> toldAt(streams.size());
        size_t count = 0;
        const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
        while (count < streams.size() && Clock::now() < end) {
            std::vector<pollfd> fds;
            for (size_t i = 0; i < streams.size(); ++i)
                if (toldAt[i] == Clock::time_point{}) fds.push_back({streams[i]->Fd(), POLLIN, 0});
            ::poll(fds.data(), fds.size(), 100);
            const Clock::time_point now = Clock::now();
            count = 0;
            for (size_t i = 0; i < streams.size(); ++i) {
                if (toldAt[i] == Clock::time_point{}) {
                    streams[i]->Take();
                    size_t changes = 0;
                    const std::string& r = streams[i]->Received();
                    for (size_t at = r.find("event: changed"); at != std::string::npos;
                         at = r.find("event: changed", at + 1))
                        ++changes;
                    if (changes >= static_cast<size_t>(round)) toldAt[i] = now;
                }
                count += toldAt[i] != Clock::time_point{};
            }
        }
        Clock::time_point first = Clock::time_point::max(), last{};
        for (const Clock::time_point& at : toldAt)
            if (at != Clock::time_point{}) {
                first = std::min(first, at);
                last = std::max(last, at);
            }
        told.push_back(count);
        if (count > 0 && round > 1) {
            toFirst.push_back(MsSince(handed, first));
            toLast.push_back(MsSince(handed, last));
        }
    }
    if (const std::string left = sink->Finish(); !left.empty())
        std::printf("the sink said: %s\n", left.c_str());
    std::printf("told of each record:");
    for (size_t n : told) std::printf(" %zu", n);
    std::printf(" (of %zu streams)\n", streams.size());
    PrintSpread("from the record handed to the store to the first stream told", toFirst);
    PrintSpread("from the record handed to the store to the last stream told", toLast);

    std::printf("\n-- the %zu told pages asking for the line at once:\n", pages);
    {
        const Clock::time_point start = Clock::now();
        std::vector<std::unique_ptr<HttpPeer>> asking =
            Open(port, pages, HttpGet("/api/line?day=2026-03-01", {host, "Connection: close"}), "");
        for (const std::unique_ptr<HttpPeer>& page : asking) page->WaitForClose(120000);
        const double ms = MsSince(start);
        size_t ok = 0;
        for (const std::unique_ptr<HttpPeer>& page : asking)
            ok += HttpStatus(page->Received()) == 200;
        std::printf("%zu of %zu answered 200, the last after %.1f ms\n", ok, pages, ms);
    }
    std::printf("serve: VmRSS %s, VmHWM %s, threads %s\n", Status(serve.pid, "VmRSS").c_str(),
                Status(serve.pid, "VmHWM").c_str(), Status(serve.pid, "Threads").c_str());
    // As browsers ask: the connection asked to be kept open for the next question.
    {
        const double quietFrom = CpuSeconds(serve.pid);
        std::this_thread::sleep_for(std::chrono::seconds(6));
        const double quiet = CpuSeconds(serve.pid) - quietFrom;
        const Clock::time_point start = Clock::now();
        std::vector<std::unique_ptr<HttpPeer>> asking = Open(
            port, pages, HttpGet("/api/line?day=2026-03-01", {host, "Connection: keep-alive"}), "");
        const size_t answered = WaitForAll(asking, WholeAnswer, 60000);
        const double ms = MsSince(start);
        const double idleFrom = CpuSeconds(serve.pid);
        size_t closed = 0;
        for (const std::unique_ptr<HttpPeer>& page : asking) closed += page->WaitForClose(60000);
        const double closedMs = MsSince(start);
        const double idle = CpuSeconds(serve.pid) - idleFrom;
        std::printf(
            "the same asking to keep the connection: %zu answered, the last after %.1f "
            "ms; %zu closed by serve, the last after %.1f ms; serve's CPU from the last "
            "answer on: %.2f s (in 6 s with the streams alone: %.2f s)\n",
            answered, ms, closed, closedMs, idle, quiet);
    }
    streams.clear();

    std::printf(
        "\n-- a request beside 100 half-sent requests, 32 idle connections and 32 "
        "asking to be kept open:\n");
    std::vector<double> alone, beside;
    int failures = 0;
    for (int round = 1; round <= rounds; ++round) {
        int status = 0;
        alone.push_back(
            TimedRequest(port, host, "day=2026-03-01&lot=A" + std::to_string(round), status));
        failures += status != 200;
        std::vector<std::unique_ptr<HttpPeer>> slow = Open(
            port, 100, "GET /api/line?day=2026-03-01 HTTP/1.1\r\n" + host + "\r\nAccept: appl", "");
        std::vector<std::unique_ptr<HttpPeer>> idle = Open(port, 32, "", "");
        std::vector<std::unique_ptr<HttpPeer>> kept = Open(
            port, 32, HttpGet("/api/line?day=2026-03-01", {host, "Connection: keep-alive"}), "");
        WaitForAll(kept, WholeAnswer, 60000);
        beside.push_back(
            TimedRequest(port, host, "day=2026-03-01&lot=B" + std::to_string(round), status));
        failures += status != 200;
        size_t slowOpen = 0, idleOpen = 0, keptOpen = 0;
        for (const std::unique_ptr<HttpPeer>& peer : slow) slowOpen += peer->Take();
        for (const std::unique_ptr<HttpPeer>& peer : idle) idleOpen += peer->Take();
        for (const std::unique_ptr<HttpPeer>& peer : kept) keptOpen += peer->Take();
        if (round == 1)
            std::printf(
                "(after the answer still open: %zu of the 100 half-sent, %zu of the 32 "
                "idle, %zu of the 32 kept open)\n",
                slowOpen, idleOpen, keptOpen);
    }
    PrintSpread("alone", alone);
    PrintSpread("beside them", beside);
    if (failures) std::printf("%d requests not answered 200\n", failures);

    ::kill(serve.pid, SIGTERM);
    const EndedCommand ended = WaitFor(serve);
    std::printf("\nserve ended with exit %d; its peak resident set %ld KiB\n", ended.exitCode,
                ended.peakKiB);
    return 0;
}

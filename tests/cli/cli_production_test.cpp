// ktprog-cli on a production line, end to end against ktprog-sim: failures explained fuse by
// fuse, the JSON form of every kind of result, a production run chip after chip with its log,
// and several programmers at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/jedec_maps.h"
#include "support/line_snapshot.h"
#include "support/run_program.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using Json = nlohmann::json;

const std::string cli = std::string(KTPROG_BIN_DIR) + "/ktprog-cli";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The whole standard output as one JSON value; a test failure when it is anything else.
Json Parsed(const std::string& out) {
    Json json = Json::parse(out, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << "not one JSON value: " << out;
    EXPECT_EQ(Lines(out).size(), 1u) << out;
    return json;
}

class CliProduction : public ::testing::Test {
  protected:
    void StartSim(SimProcess& s, const std::vector<std::string>& options = {}) {
        ASSERT_TRUE(s.Start(options)) << s.Error();
    }
    std::string Chip(const std::vector<int>& fuses) {
        return dir.Write("chip" + std::to_string(files++) + ".jed", Map884(fuses));
    }
    SimProcess sim;
    TempDir dir;
    int files = 0;
};

// --- Failures explained

TEST_F(CliProduction, AFailureIsExplainedFuseByFuseWithWhatCanStillBeDone) {
    struct Case {
        const char* name;
        std::vector<int> chip;  // programmed in the socket
        std::vector<int> map;   // programmed in the file; "blank" when the command is one
        const char* command;
        const char* out;
    } cases[] = {
        {"chip 1, map 0",
         {30},
         {},
         "verify",
         "Verifying now...\nVerify error !\nFuse at fault : 030\nFuses differing : 1\n"
         "  030 (row 0, column 30): chip 1, map 0\n"
         "Verdict : cannot be corrected (1 fuse programmed on the chip is intact in the map)\n"},
        {"chip 0, map 1 only",
         {},
         {30, 833},
         "verify",
         "Verifying now...\nVerify error !\nFuse at fault : 030\nFuses differing : 2\n"
         "  030 (row 0, column 30): chip 0, map 1\n  833 (row 16, column 1): chip 0, map 1\n"
         "Verdict : can be completed (every difference is a fuse the map programs and the chip "
         "still has intact)\n"},
        {"both",
         {30, 80},
         {31, 80},
         "verify",
         "Verifying now...\nVerify error !\nFuse at fault : 030\nFuses differing : 2\n"
         "  030 (row 0, column 30): chip 1, map 0\n  031 (row 0, column 31): chip 0, map 1\n"
         "Verdict : cannot be corrected (1 fuse programmed on the chip is intact in the map)\n"},
        // Column 10 is not looked at by the blank check; the first extra fuse is.
        {"blank with programmed fuses",
         {10, 30, 832},
         {},
         "blank",
         "Blank checking now...\nBlank error !\nFuse at fault : 030\nFuses programmed : 2\n"
         "  030 (row 0, column 30): chip 1, blank 0\n  832 (row 16, column 0): chip 1, blank 0\n"},
        {"auto on a chip partly programmed from its map",
         {30},
         {30, 40},
         "auto",
         "Blank check now...\nBlank check error !\nFuse at fault : 030\nFuses programmed : 1\n"
         "  030 (row 0, column 30): chip 1, blank 0\n"
         "Verdict : can be completed (every difference is a fuse the map programs and the chip "
         "still has intact)\n"},
        {"more differences than are listed",
         {},
         {27, 28, 29, 30, 31, 32, 33, 34, 35, 36},
         "verify",
         "Verifying now...\nVerify error !\nFuse at fault : 027\nFuses differing : 10\n"
         "  027 (row 0, column 27): chip 0, map 1\n  028 (row 0, column 28): chip 0, map 1\n"
         "  029 (row 0, column 29): chip 0, map 1\n  030 (row 0, column 30): chip 0, map 1\n"
         "  031 (row 0, column 31): chip 0, map 1\n  032 (row 0, column 32): chip 0, map 1\n"
         "  033 (row 0, column 33): chip 0, map 1\n  034 (row 0, column 34): chip 0, map 1\n"
         "  \u2026\n"
         "Verdict : can be completed (every difference is a fuse the map programs and the chip "
         "still has intact)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(sim, {"--chip", Chip(c.chip)});
        std::vector<std::string> args = {"-p", sim.LinkPath(), "-t", "2", c.command};
        if (std::string(c.command) != "blank") args.push_back(Chip(c.map));
        ProgramRun run = RunProgram(cli, args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(run.out, c.out);
        sim.Stop();
    }
}

// --- JSON

TEST_F(CliProduction, EveryKindOfResultIsOneJsonObject) {
    const std::string blankMap = Chip({});
    const std::string map = Chip({30, 40, 833});
    const std::string twelve = Chip({27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38});

    // Success, with the checksum the file has.
    StartSim(sim, {"--driver-version", "2.40"});
    ProgramRun checksum = RunProgram(cli, {"-t", "2", "checksum", map});
    ASSERT_EQ(checksum.exitCode, 0);
    ProgramRun ok = RunProgram(cli, {"-p", sim.LinkPath(), "-t", "2", "--json", "auto", map});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    Json o = Parsed(ok.out);
    EXPECT_EQ(o["command"], "auto");
    EXPECT_EQ(o["port"], sim.LinkPath());
    EXPECT_EQ(o["type"], "KT5530A");
    EXPECT_EQ(o["rate"], 9600);
    EXPECT_EQ(o["result"], "ok");
    EXPECT_EQ(o["exit_code"], 0);
    EXPECT_EQ(o["message"], "");
    EXPECT_EQ(o["checksum"], checksum.out.substr(0, 4));
    EXPECT_EQ(o["file"], map);
    EXPECT_TRUE(o["seconds"].is_number());
    EXPECT_FALSE(o.contains("fuse_at_fault"));
    EXPECT_EQ(o["outcome"].back(), "Verify OK !");

    // A device failure: the differences complete, each where it is and what it holds.
    ProgramRun bad = RunProgram(cli, {"-p", sim.LinkPath(), "-t", "2", "--json", "verify", twelve});
    EXPECT_EQ(bad.exitCode, 2) << bad.err;
    Json d = Parsed(bad.out);
    EXPECT_EQ(d["result"], "device-failure");
    EXPECT_EQ(d["exit_code"], 2);
    EXPECT_EQ(d["failed_step"], "verify");
    EXPECT_EQ(d["fuse_at_fault"], 27);
    // The chip holds 30, 40 and 833; the file 27 to 38.
    EXPECT_EQ(d["difference_count"], 13);
    ASSERT_EQ(d["differences"].size(), 13u);
    EXPECT_EQ(d["differences"][0],
              Json({{"fuse", 27}, {"row", 0}, {"column", 27}, {"chip", 0}, {"map", 1}}));
    EXPECT_EQ(d["differences"][3],
              Json({{"fuse", 31}, {"row", 0}, {"column", 31}, {"chip", 0}, {"map", 1}}));
    EXPECT_EQ(d["differences"][11],
              Json({{"fuse", 40}, {"row", 0}, {"column", 40}, {"chip", 1}, {"map", 0}}));
    EXPECT_EQ(d["differences"][12],
              Json({{"fuse", 833}, {"row", 16}, {"column", 1}, {"chip", 1}, {"map", 0}}));
    EXPECT_EQ(d["correctable"], false);

    // The ident's driver version.
    ProgramRun ident = RunProgram(cli, {"-p", sim.LinkPath(), "--json", "ident"});
    EXPECT_EQ(Parsed(ident.out)["driver_version"], "V2.40");
    sim.Stop();

    // A link failure: what the error stream says.
    StartSim(sim, {"--silent"});
    ProgramRun silent = RunProgram(cli, {"-p", sim.LinkPath(), "-t", "2", "--json", "blank"});
    EXPECT_EQ(silent.exitCode, 1);
    Json l = Parsed(silent.out);
    EXPECT_EQ(l["result"], "link-failure");
    EXPECT_EQ(l["exit_code"], 1);
    EXPECT_TRUE(Contains(l["message"], "did not answer at any rate")) << l["message"];
    EXPECT_TRUE(Contains(silent.err, l["message"].get<std::string>()));

    // A file error and a usage error, the latter found by the parser itself.
    ProgramRun missing = RunProgram(cli, {"--json", "-t", "2", "verify", dir.File("none.jed")});
    EXPECT_EQ(missing.exitCode, 3);
    Json f = Parsed(missing.out);
    EXPECT_EQ(f["result"], "file-error");
    EXPECT_EQ(f["exit_code"], 3);
    EXPECT_TRUE(Contains(f["message"], "none.jed")) << f["message"];
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--json", "frobnicate"},
                                               {"--json", "-b", "1200", "blank"},
                                               {"--json", "-p", "A", "-p", "B", "read"}}) {
        ProgramRun usage = RunProgram(cli, args);
        EXPECT_EQ(usage.exitCode, 64);
        Json u = Parsed(usage.out);
        EXPECT_EQ(u["result"], "usage-error");
        EXPECT_EQ(u["exit_code"], 64);
        EXPECT_FALSE(u["message"].get<std::string>().empty());
    }
    // The fuse map of a read, as a field.
    StartSim(sim, {"--chip", map});
    ProgramRun read = RunProgram(cli, {"-p", sim.LinkPath(), "-t", "2", "--json", "read"});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    Json r = Parsed(read.out);
    EXPECT_TRUE(Contains(r["map"], "QF00884*")) << r["map"];
    EXPECT_EQ(r["checksum"], checksum.out.substr(0, 4));
}

// --- Production runs

// A line the program opens that leads to one of several simulators, the one the test chooses:
// changing it is putting another chip in the socket.
class ChipChanger {
  public:
    ~ChipChanger() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : fds_) ::close(fd);
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    bool Start(const std::vector<std::string>& simLinks) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
        path_ = ::ptsname(master_);
        // Kept open, so that the program's closes never hang the line up.
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) return false;
        for (const std::string& link : simLinks) {
            int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            termios t;
            if (fd < 0 || ::tcgetattr(fd, &t) != 0) return false;
            ::cfmakeraw(&t);
            t.c_cflag |= CLOCAL | CREAD;
            ::cfsetspeed(&t, B9600);
            if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
            fds_.push_back(fd);
        }
        thread_ = std::thread([this] { Relay(); });
        return true;
    }
    const std::string& Path() const { return path_; }
    void Choose(size_t index) { current_ = index; }

  private:
    void Relay() {
        while (!stop_) {
            std::vector<pollfd> p = {{master_, POLLIN, 0}};
            for (int fd : fds_) p.push_back({fd, POLLIN, 0});
            if (::poll(p.data(), p.size(), 20) <= 0) continue;
            char data[256];
            if (p[0].revents & POLLIN) {
                ssize_t n = ::read(master_, data, sizeof data);
                if (n > 0) (void)!::write(fds_[current_], data, static_cast<size_t>(n));
            }
            for (size_t i = 0; i < fds_.size(); ++i) {
                if (!(p[i + 1].revents & POLLIN)) continue;
                ssize_t n = ::read(fds_[i], data, sizeof data);
                if (n > 0 && i == current_) (void)!::write(master_, data, static_cast<size_t>(n));
            }
        }
    }
    int master_ = -1, slave_ = -1;
    std::string path_;
    std::vector<int> fds_;
    std::atomic<size_t> current_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The operator's side of a run: a pipe to its standard input.
class Operator {
  public:
    explicit Operator(const std::string& path) : path_(path) {
        ::mkfifo(path.c_str(), 0600);
        // Open for both, so that neither the program's open nor this one waits for the other.
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~Operator() { EndInput(); }
    ProgramStreams Streams() const {
        ProgramStreams streams;
        streams.input = path_;
        return streams;
    }
    void Say(const std::string& line) {
        (void)!::write(fd_, (line + "\n").data(), line.size() + 1);
    }
    void EndInput() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    std::string path_;
    int fd_ = -1;
};

// An operator at a terminal: the run's standard input is a pseudo-terminal, typed at its master.
class Terminal {
  public:
    Terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            char name[256];
            if (::ptsname_r(master_, name, sizeof name) == 0) slave_ = name;
        }
    }
    ~Terminal() {
        if (master_ >= 0) ::close(master_);
    }
    bool Open() const { return !slave_.empty(); }
    ProgramStreams Streams() const {
        ProgramStreams streams;
        streams.input = slave_;
        return streams;
    }
    void Type(const std::string& text) { (void)!::write(master_, text.data(), text.size()); }
    const std::string& SlavePath() const { return slave_; }
    // What the program wrote to the terminal so far, waiting up to `ms` for more to come.
    std::string Drain(int ms) {
        std::string text;
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) return text;
            char data[4096];
            const ssize_t n = ::read(master_, data, sizeof data);
            if (n <= 0) return text;
            text.append(data, static_cast<size_t>(n));
        }
    }

  private:
    int master_ = -1;
    std::string slave_;
};

// Waits until the log holds `count` lines (the run writes each before it asks for the next chip).
bool WaitForLogLines(const std::string& path, size_t count) {
    for (int waited = 0; waited < 60000; waited += 10) {
        if (Lines(ReadFile(path)).size() >= count) return true;
        ::usleep(10000);
    }
    return false;
}

// What a run printed after its header (the two lines that say what it is about to do).
std::string WithoutHeader(const std::string& out) {
    std::vector<std::string> lines = Lines(out);
    size_t from = 0;
    if (from < lines.size() && lines[from].rfind("run ", 0) == 0) ++from;
    if (from < lines.size() && lines[from].rfind("  port", 0) == 0) ++from;
    std::string rest;
    for (size_t i = from; i < lines.size(); ++i) rest += lines[i] + "\n";
    return rest;
}

TEST_F(CliProduction, ARunOfThreeChipsWithAUsedOneInTheMiddle) {
    // Chips 1 and 3 blank; chip 2 programmed from another map.
    SimProcess first, used("used"), third("third");
    StartSim(first, {"--driver-version", "2.40"});
    StartSim(used, {"--driver-version", "2.40", "--chip", Chip({29, 30})});
    StartSim(third, {"--driver-version", "2.40"});
    ChipChanger socket;
    ASSERT_TRUE(socket.Start({first.LinkPath(), used.LinkPath(), third.LinkPath()}));
    const std::string map = Chip({30, 40, 833});
    const std::string log = dir.File("chips.jsonl");
    dir.Write("chips.jsonl", "");  // a log that is there is appended to
    Operator op(dir.File("operator"));
    RunningProgram run(cli,
                       {"-p", socket.Path(), "-b", "9600", "-t", "2", "run", map, "--log", log}, {},
                       op.Streams());
    for (size_t chip = 0; chip < 3; ++chip) {
        socket.Choose(chip);
        op.Say("");
        // The run's start, then a record per chip.
        ASSERT_TRUE(WaitForLogLines(log, chip + 2)) << ReadFile(log);
    }
    op.EndInput();
    ProgramRun ended = run.Wait();
    EXPECT_EQ(ended.exitCode, 2) << ended.err;
    EXPECT_EQ(WithoutHeader(ended.out),
              "chip 1: PASS (1 passed, 0 failed)\n"
              "chip 2: FAIL at blank check, fuse at fault 029, cannot be corrected "
              "(1 passed, 1 failed)\n"
              "chip 3: PASS (2 passed, 1 failed)\n"
              "tally: 3 chips, 2 passed, 1 failed\n");
    EXPECT_TRUE(third.WaitForLogLine("command W shutdown"));

    // The log, record by record: the run's start, the chips, the run's end.
    ProgramRun checksum = RunProgram(cli, {"-t", "2", "checksum", map});
    ProgramRun sha = RunProgram("/usr/bin/sha256sum", {map});
    const std::string fileSha = sha.out.substr(0, 64);
    std::vector<std::string> lines = Lines(ReadFile(log));
    ASSERT_EQ(lines.size(), 5u);
    const std::regex isoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
    Json start = Json::parse(lines[0]);
    EXPECT_EQ(start["event"], "run-start");
    EXPECT_TRUE(std::regex_match(start["time"].get<std::string>(), isoTime));
    EXPECT_EQ(start["file"], map);
    EXPECT_EQ(start["file_sha256"], fileSha);
    EXPECT_EQ(start["type"], "KT5530A");
    EXPECT_EQ(start["ports"], Json::array({socket.Path()}));
    EXPECT_EQ(start["rate"], 9600);
    EXPECT_EQ(start["program_version"], "2.4.0");
    const char* results[] = {"ok", "device-failure", "ok"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(lines[i + 1]);
        Json chip = Json::parse(lines[i + 1]);
        EXPECT_EQ(chip["event"], "chip");
        EXPECT_TRUE(std::regex_match(chip["time"].get<std::string>(), isoTime));
        EXPECT_EQ(chip["chip"], i + 1);
        EXPECT_EQ(chip["port"], socket.Path());
        EXPECT_EQ(chip["type"], "KT5530A");
        EXPECT_EQ(chip["file"], map);
        EXPECT_EQ(chip["file_sha256"], fileSha);
        EXPECT_EQ(chip["checksum"], checksum.out.substr(0, 4));
        EXPECT_EQ(chip["result"], results[i]);
        EXPECT_EQ(chip["driver_version"], "V2.40");
        EXPECT_EQ(chip["program_version"], "2.4.0");
        EXPECT_TRUE(chip["seconds"].is_number());
        // A chip that passed was read back as the map; one that failed its blank check was not
        // read back by a verify.
        if (i == 1)
            EXPECT_TRUE(chip["readback_checksum"].is_null());
        else
            EXPECT_EQ(chip["readback_checksum"], checksum.out.substr(0, 4));
        EXPECT_FALSE(chip.contains("operator"));
    }
    Json second = Json::parse(lines[2]);
    EXPECT_EQ(second["failed_step"], "blank");
    EXPECT_EQ(second["fuse_at_fault"], 29);
    EXPECT_EQ(second["correctable"], false);
    EXPECT_EQ(second["verdict"], "cannot-be-corrected");
    EXPECT_EQ(second["differing_fuses"], Json::array({29, 30}));
    Json firstChip = Json::parse(lines[1]);
    EXPECT_TRUE(firstChip["failed_step"].is_null());
    EXPECT_TRUE(firstChip["correctable"].is_null());
    EXPECT_TRUE(firstChip["verdict"].is_null());
    Json end = Json::parse(lines[4]);
    EXPECT_EQ(end["event"], "run-end");
    EXPECT_EQ(end["tally"], (Json{{"chips", 3},
                                  {"passed", 2},
                                  {"failed", 1},
                                  {"no_chip", 0},
                                  {"not_judged", 0},
                                  {"interrupted", 0}}));
    EXPECT_EQ(end["stopped_by"], "end of input");
    // Every record carries the run's id and its place in the run; the header said what the run
    // was about to do before the first chip.
    const std::string runId = start["run_id"];
    EXPECT_TRUE(std::regex_match(runId, std::regex("[0-9a-f]{32}"))) << runId;
    for (size_t i = 0; i < lines.size(); ++i) {
        Json record = Json::parse(lines[i]);
        EXPECT_EQ(record["run_id"], runId);
        EXPECT_EQ(record["seq"], i);
    }
    EXPECT_EQ(Lines(ended.out)[0], "run " + runId + ": " + map + " (sha256 " +
                                       fileSha.substr(0, 12) + "...), checksum " +
                                       checksum.out.substr(0, 4) + ", KT5530A, 9600 baud");
    EXPECT_EQ(Lines(ended.out)[1], "  port " + socket.Path());
}

TEST_F(CliProduction, AFileThatIsNotRightIsRefusedBeforeAnythingIsSent) {
    StartSim(sim);
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    } cases[] = {
        {"C field that disagrees", dir.Write("c.jed", "\x02\n*QF884*\nL00030 1*\nC0000*\n"),
         "does not match the fuses"},
        {"damaged C field", dir.Write("d.jed", "\x02\n*QF884*\nL00030 1*\nC12X4*\n"), "damaged"},
        {"made for another type", dir.Write("q.jed", "\x02\n*QF336*\nL00030 1*\n"),
         "made for 336 fuses"},
        {"missing", dir.File("none.jed"), "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = RunProgram(cli, {"-p", sim.LinkPath(), "-t", "2", "run", c.file});
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    }
    for (const std::string& line : sim.LogLines())
        EXPECT_FALSE(Contains(line, "command")) << "sent: " << line;
}

TEST_F(CliProduction, ASignalEndsTheRunInOrder) {
    struct Case {
        const char* name;
        bool inAChip;  // else at the prompt for the second chip
        int exitCode;
        const char* out;
        const char* result;  // of the first chip in the log
    } cases[] = {
        {"during a chip", true, 128 + SIGTERM,
         "chip 1: NOT JUDGED at program, interrupted: may be partly programmed "
         "(0 passed, 0 failed, 1 interrupted)\n"
         "tally: 1 chip, 0 passed, 0 failed, 1 interrupted\n",
         "interrupted"},
        {"at the prompt", false, 0,
         "chip 1: PASS (1 passed, 0 failed)\ntally: 1 chip, 1 passed, 0 failed\n", "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Paced, a program transfer lasts long enough to be interrupted.
        StartSim(sim, c.inAChip ? std::vector<std::string>{"--pace"} : std::vector<std::string>{});
        LineSnapshot before;
        {
            int fd = ::open(sim.LinkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ReadLineSnapshot(fd, before);
            ::close(fd);
        }
        const std::string log = dir.File(std::string(c.name) + ".jsonl");
        Operator op(dir.File(std::string(c.name) + ".fifo"));
        RunningProgram run(cli, {"-p", sim.LinkPath(), "-t", "2", "run", Chip({30}), "--log", log},
                           {}, op.Streams());
        op.Say("");
        if (c.inAChip)
            ASSERT_TRUE(sim.WaitForLogLine("program first byte", 10000)) << sim.Log();
        else
            ASSERT_TRUE(WaitForLogLines(log, 2));  // the run's start and the first chip
        run.Signal(SIGTERM);
        ProgramRun ended = run.Wait();
        EXPECT_EQ(ended.exitCode, c.exitCode) << ended.err;
        EXPECT_EQ(WithoutHeader(ended.out), c.out);
        EXPECT_TRUE(sim.WaitForLogLine("command W shutdown")) << sim.Log();
        LineSnapshot after;
        int fd = ::open(sim.LinkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ReadLineSnapshot(fd, after);
        ::close(fd);
        EXPECT_TRUE(after == before) << "the line settings were not given back";
        // The run's start, the chip, and the run's end also after a signal.
        std::vector<std::string> lines = Lines(ReadFile(log));
        ASSERT_EQ(lines.size(), 3u);
        Json chip = Json::parse(lines[1]);
        EXPECT_EQ(chip["result"], c.result);
        EXPECT_EQ(chip["partly_programmed"], c.inAChip);
        Json end = Json::parse(lines[2]);
        EXPECT_EQ(end["event"], "run-end");
        EXPECT_EQ(end["stopped_by"], "signal");
        EXPECT_EQ(Contains(ended.err, "interrupted: the chip may be partly programmed"), c.inAChip)
            << ended.err;
        sim.Stop();
    }
}

// --- Several programmers at once

TEST_F(CliProduction, TwoPortsAtOnceOneRefusingAByte) {
    SimProcess good("good"), refusing("refusing");
    StartSim(good);
    StartSim(refusing, {"--refuse-at", "30"});
    const std::string map = Chip({30, 40, 833});
    const std::string a = good.LinkPath(), b = refusing.LinkPath();

    ProgramRun text = RunProgram(cli, {"-p", a, "-p", b, "-t", "2", "-q", "auto", map});
    EXPECT_EQ(text.exitCode, 1) << text.err;
    std::vector<std::string> lines = Lines(text.out);
    std::vector<std::string> ofA, ofB;
    for (const std::string& line : lines) {
        if (line.rfind(a + ": ", 0) == 0)
            ofA.push_back(line.substr(a.size() + 2));
        else if (line.rfind(b + ": ", 0) == 0)
            ofB.push_back(line.substr(b.size() + 2));
        else
            ADD_FAILURE() << "a line without its port: " << line;
    }
    EXPECT_EQ(ofA, (std::vector<std::string>{"Blank OK !", "Program OK !", "Verify OK !"}));
    EXPECT_EQ(ofB,
              (std::vector<std::string>{
                  "Blank OK !", "Program error !",
                  "byte 30 (fuse 030) refused - read back: 2 fuses differ - can be completed"}));
    EXPECT_TRUE(Contains(text.err, b + ": ktprog-cli: a byte was not acknowledged")) << text.err;

    // The JSON form: one object per port, in the order the ports were given.
    good.Stop();
    refusing.Stop();
    StartSim(good);
    StartSim(refusing, {"--refuse-at", "30"});
    ProgramRun json = RunProgram(cli, {"-p", a, "-p", b, "-t", "2", "--json", "auto", map});
    EXPECT_EQ(json.exitCode, 1) << json.err;
    Json ports = Parsed(json.out);
    ASSERT_TRUE(ports.is_array());
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0]["port"], a);
    EXPECT_EQ(ports[0]["result"], "ok");
    EXPECT_EQ(ports[1]["port"], b);
    EXPECT_EQ(ports[1]["result"], "link-failure");
    EXPECT_EQ(ports[1]["failed_step"], "program");
}

// A run that cannot start says why once; every port's object carries what concerns the run,
// and a port that is none says so in its own.
TEST_F(CliProduction, ARunThatCannotStartSaysWhyInEveryPortsObject) {
    StartSim(sim);
    const std::string map = Chip({30});
    ProgramRun badPort = RunProgram(cli, {"--json", "-p", sim.LinkPath(), "-p", "nowhere", "-t",
                                          "2", "run", map, "--log", dir.File("a.jsonl")});
    EXPECT_EQ(badPort.exitCode, 64) << badPort.err;
    Json ports = Parsed(badPort.out);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0]["result"], "usage-error");
    EXPECT_TRUE(Contains(ports[1]["message"], "unknown port 'nowhere'")) << ports[1];
    EXPECT_FALSE(Contains(ports[0]["message"], "unknown port")) << ports[0];

    const std::string notALog = dir.Path();
    ProgramRun badLog = RunProgram(cli, {"--json", "-p", sim.LinkPath(), "-p", sim.LinkPath() + "x",
                                         "-t", "2", "run", map, "--log", notALog});
    EXPECT_EQ(badLog.exitCode, 3) << badLog.err;
    // Said once, not once per port.
    long said = 0;
    for (const std::string& line : Lines(badLog.err)) said += Contains(line, "cannot open the log");
    EXPECT_EQ(said, 1) << badLog.err;
    ports = Parsed(badLog.out);
    ASSERT_EQ(ports.size(), 2u);
    for (const Json& port : ports) {
        EXPECT_TRUE(Contains(port["message"], "cannot open the log " + notALog)) << port;
        EXPECT_EQ(port["file"], map);
    }
    for (const std::string& line : sim.LogLines())
        EXPECT_FALSE(Contains(line, "command")) << "sent: " << line;
}

TEST_F(CliProduction, OneWordStartsTheNextChipOnEveryPort) {
    SimProcess one("one"), two("two");
    StartSim(one);
    StartSim(two);
    const std::string log = dir.File("two.jsonl");
    Operator op(dir.File("operator"));
    RunningProgram run(cli,
                       {"-p", one.LinkPath(), "-p", two.LinkPath(), "-t", "2", "run", Chip({30}),
                        "--log", log, "--count", "2"},
                       {}, op.Streams());
    op.Say("");
    ProgramRun ended = run.Wait();
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    // Chip numbers run on across the ports: the word put chip 1 into one, chip 2 into two.
    int chip = 1;
    for (const std::string& port : {one.LinkPath(), two.LinkPath()}) {
        EXPECT_TRUE(Contains(
            ended.out, port + ": chip " + std::to_string(chip++) + ": PASS (1 passed, 0 failed)\n"))
            << ended.out;
        EXPECT_TRUE(Contains(ended.out, port + ": tally: 1 chip, 1 passed, 0 failed\n"))
            << ended.out;
    }
    EXPECT_TRUE(Contains(ended.out,
                         "\ntotal: 2 chips on 2 ports, 2 passed, 0 failed; yield "
                         "100.0 % of 2 judged\n"))
        << ended.out;
    std::vector<std::string> lines = Lines(ReadFile(log));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Json::parse(lines[0])["ports"], Json::array({one.LinkPath(), two.LinkPath()}));
    EXPECT_EQ(Json::parse(lines[1])["port"], one.LinkPath());
    EXPECT_EQ(Json::parse(lines[2])["port"], two.LinkPath());
    EXPECT_EQ(Json::parse(lines[3])["tally"]["chips"], 2);
}

// At a terminal an Enter typed while a chip runs (pressed twice, a bouncing foot switch) starts
// no chip: only what is typed after the prompt counts.
TEST_F(CliProduction, KeysTypedWhileAChipRunsAreDiscardedAtATerminal) {
    Terminal terminal;
    ASSERT_TRUE(terminal.Open());
    StartSim(sim, {"--pace"});
    RunningProgram run(cli, {"-p", sim.LinkPath(), "-t", "2", "run", Chip({30}), "--count", "2"},
                       {}, terminal.Streams());
    terminal.Type("\n");
    ASSERT_TRUE(sim.WaitForLogLine("command R read")) << sim.Log();
    terminal.Type("\n");  // while chip 1 runs
    ASSERT_TRUE(sim.WaitForLogLine("indicator on")) << sim.Log();
    EXPECT_FALSE(sim.WaitForLogLines("command R read", 3, 1000)) << sim.Log();  // chip 1: two
    terminal.Type("q\n");
    ProgramRun ended = run.Wait();
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    EXPECT_TRUE(Contains(ended.out, "tally: 1 chip, 1 passed, 0 failed")) << ended.out;
    EXPECT_TRUE(Contains(ended.err, "insert chip 2, press Enter")) << ended.err;
}

// --- Rehearsal with a tray of chips

// The lines of a run that say a chip's verdict, by chip number, for the port `prefix`.
std::vector<std::string> ChipLines(const std::string& out, const std::string& prefix = "") {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(out))
        if (line.rfind(prefix + "chip ", 0) == 0) lines.push_back(line.substr(prefix.size()));
    return lines;
}

// A line's verdict without the running tally: "chip 5: FAIL at verify, fuse at fault 040, ...".
std::string WithoutTally(const std::string& line) {
    return line.substr(0, line.rfind(" ("));
}

// A tray of 20 chips on one programmer: two with a fuse that will not blow, one programmed from
// another map. 17 pass, 3 fail, each at its step with its verdict.
TEST_F(CliProduction, ARehearsalWithATrayOfTwentyChips) {
    const std::string other = Chip({29});
    StartSim(sim, {"--tray", "20", "--stuck-fuse", "5:40", "--stuck-fuse", "14:833",
                   "--preprogrammed", "9:" + other});
    const std::string log = dir.File("tray.jsonl");
    ProgramStreams feed;
    feed.input = dir.Write("enter", std::string(20, '\n'));
    ProgramRun run = RunProgram(
        cli, {"-p", sim.LinkPath(), "-t", "2", "run", Chip({30, 40, 833}), "--log", log}, {}, feed);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    std::vector<std::string> lines = ChipLines(run.out);
    ASSERT_EQ(lines.size(), 20u) << run.out;
    for (int chip = 1; chip <= 20; ++chip) {
        SCOPED_TRACE(chip);
        const std::string line = WithoutTally(lines[chip - 1]);
        if (chip == 5)
            EXPECT_EQ(line, "chip 5: FAIL at verify, fuse at fault 040, can be completed");
        else if (chip == 14)
            EXPECT_EQ(line, "chip 14: FAIL at verify, fuse at fault 833, can be completed");
        else if (chip == 9)
            EXPECT_EQ(line, "chip 9: FAIL at blank check, fuse at fault 029, cannot be corrected");
        else
            EXPECT_EQ(line, "chip " + std::to_string(chip) + ": PASS");
    }
    EXPECT_TRUE(Contains(run.out, "tally: 20 chips, 17 passed, 3 failed")) << run.out;
    std::vector<std::string> records = Lines(ReadFile(log));
    ASSERT_EQ(records.size(), 22u);
    EXPECT_EQ(Json::parse(records[5])["verdict"], "can-be-completed");
    EXPECT_EQ(Json::parse(records[9])["verdict"], "cannot-be-corrected");
    EXPECT_EQ(Json::parse(records[14])["differing_fuses"], Json::array({833}));
    EXPECT_TRUE(sim.WaitForLogLine("chip 20 in the socket")) << sim.Log();
}

// The same 20 chips on four programmers at once, five chips each.
TEST_F(CliProduction, ARehearsalOnFourPorts) {
    SimProcess a("a"), b("b"), c("c"), d("d");
    StartSim(a, {"--tray", "5", "--stuck-fuse", "2:40"});
    StartSim(b, {"--tray", "5", "--preprogrammed", "4:" + Chip({29})});
    StartSim(c, {"--tray", "5", "--stuck-fuse", "5:833"});
    StartSim(d, {"--tray", "5"});
    ProgramStreams feed;
    feed.input = dir.Write("enter", std::string(5, '\n'));
    ProgramRun run = RunProgram(cli,
                                {"-p", a.LinkPath(), "-p", b.LinkPath(), "-p", c.LinkPath(), "-p",
                                 d.LinkPath(), "-t", "2", "run", Chip({30, 40, 833})},
                                {}, feed);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    struct Expected {
        SimProcess* sim;
        int failing;  // the chip that fails; 0: none
        const char* line;
    } ports[] = {
        // The ports take chips 1-4, 5-8, ...: the second chip of the first port is chip 5.
        {&a, 2, "chip 5: FAIL at verify, fuse at fault 040, can be completed"},
        {&b, 4, "chip 14: FAIL at blank check, fuse at fault 029, cannot be corrected"},
        {&c, 5, "chip 19: FAIL at verify, fuse at fault 833, can be completed"},
        {&d, 0, ""},
    };
    int passed = 0;
    for (size_t p = 0; p < 4; ++p) {
        const Expected& e = ports[p];
        const std::string prefix = e.sim->LinkPath() + ": ";
        std::vector<std::string> lines = ChipLines(run.out, prefix);
        ASSERT_EQ(lines.size(), 5u) << run.out;
        for (int round = 1; round <= 5; ++round) {
            const std::string line = WithoutTally(lines[round - 1]);
            if (round == e.failing) {
                EXPECT_EQ(line, e.line);
            } else {
                EXPECT_EQ(line, "chip " + std::to_string(4 * (round - 1) + p + 1) + ": PASS");
                ++passed;
            }
        }
    }
    EXPECT_EQ(passed, 17);
    EXPECT_TRUE(Contains(run.out,
                         "\ntotal: 20 chips on 4 ports, 17 passed, 3 failed; yield 85.0 "
                         "% of 20 judged\n"))
        << run.out;
}

// Chips that fail one after the other (inserted the wrong way, the wrong adaptor) stop the port.
TEST_F(CliProduction, FailuresInARowStopThePort) {
    StartSim(sim, {"--tray", "10", "--chip", Chip({29})});
    ProgramStreams feed;
    feed.input = dir.Write("enter", std::string(10, '\n'));
    ProgramRun run = RunProgram(cli,
                                {"-p", sim.LinkPath(), "-t", "2", "--json", "run", Chip({30}),
                                 "--stop-after-failures", "3"},
                                {}, feed);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    Json json = Parsed(run.out);
    EXPECT_EQ(json["tally"]["chips"], 3);
    EXPECT_EQ(json["stopped_by"], "failures in a row");
    EXPECT_TRUE(Contains(run.err, "3 chips failed in a row")) << run.err;
    EXPECT_EQ(sim.CountLogLines("command P program"), 0);
}

// --- A log is never torn

// A log on a file system that fills up: whole records only, the run stops with the reason, and
// once there is room again the next run's records are readable after them.
TEST_F(CliProduction, ALogOnAFullFileSystemKeepsWholeRecordsOnly) {
    const std::string small = dir.File("small");
    ASSERT_EQ(::mkdir(small.c_str(), 0700), 0);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "no small file system can be made here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    // One of the two pages taken: the log has one page, room for a few records.
    const std::string filler = small + "/filler";
    WriteFile(filler, std::string(4096, 'x'));
    const std::string log = small + "/chips.jsonl";
    StartSim(sim, {"--tray", "20"});
    ProgramStreams feed;
    feed.input = dir.Write("enter", std::string(20, '\n'));
    ProgramRun full = RunProgram(
        cli, {"-p", sim.LinkPath(), "-t", "2", "run", Chip({30}), "--log", log}, {}, feed);
    EXPECT_EQ(full.exitCode, 3) << full.err;
    // The message names the chip whose record was lost, and its port.
    EXPECT_TRUE(
        std::regex_search(full.err, std::regex("cannot write the record of chip [0-9]+ \\(" +
                                               sim.LinkPath() + ", passed\\) to the log")))
        << full.err;
    std::string text = ReadFile(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const size_t before = Lines(text).size();
    for (const std::string& line : Lines(text))
        EXPECT_FALSE(Json::parse(line, nullptr, false).is_discarded()) << line;

    ::unlink(filler.c_str());
    sim.Stop();
    StartSim(sim);
    ProgramRun again = RunProgram(
        cli, {"-p", sim.LinkPath(), "-t", "2", "run", Chip({30}), "--log", log, "--count", "1"}, {},
        feed);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    std::vector<std::string> lines = Lines(ReadFile(log));
    EXPECT_EQ(lines.size(), before + 3);
    for (const std::string& line : lines)
        EXPECT_FALSE(Json::parse(line, nullptr, false).is_discarded()) << line;
}

// A log whose last line a crash left unfinished gets it ended before the first new record.
TEST_F(CliProduction, AnUnfinishedLastLineIsEndedFirst) {
    const std::string log = dir.Write("crashed.jsonl", "{\"event\":\"chip\",\"chip\":1,\"res");
    StartSim(sim);
    ProgramStreams feed;
    feed.input = dir.Write("enter", "\n");
    ProgramRun run = RunProgram(
        cli, {"-p", sim.LinkPath(), "-t", "2", "run", Chip({30}), "--log", log, "--count", "1"}, {},
        feed);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "warning: the last line of the log")) << run.err;
    std::vector<std::string> lines = Lines(ReadFile(log));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "{\"event\":\"chip\",\"chip\":1,\"res");
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_FALSE(Json::parse(lines[i], nullptr, false).is_discarded()) << lines[i];
}

// The operator, station and lot go into every record, from the options or the environment.
TEST_F(CliProduction, RecordsNameTheOperatorStationAndLot) {
    StartSim(sim);
    const std::string log = dir.File("names.jsonl");
    ProgramStreams feed;
    feed.input = dir.Write("enter", "\n");
    ProgramRun run = RunProgram(cli,
                                {"-p", sim.LinkPath(), "-t", "2", "run", Chip({30}), "--log", log,
                                 "--count", "1", "--operator", "Ines", "--lot", "L-17"},
                                {"KTPROG_STATION=line 3", "KTPROG_OPERATOR=nobody"}, feed);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& line : Lines(ReadFile(log))) {
        Json record = Json::parse(line);
        EXPECT_EQ(record["operator"], "Ines") << line;
        EXPECT_EQ(record["station"], "line 3") << line;
        EXPECT_EQ(record["lot"], "L-17") << line;
    }
}

// --- The line's truth: an empty socket and a lost programmer are no bad chips

// Waits until the simulator's log holds `line` after the line `after`.
bool WaitForLogLineAfter(const SimProcess& sim, const std::string& after, const std::string& line) {
    for (int waited = 0; waited < EXPECTED_MS; waited += 10) {
        const std::vector<std::string> lines = sim.LogLines();
        auto from = std::find(lines.begin(), lines.end(), after);
        if (from != lines.end() && std::find(from, lines.end(), line) != lines.end()) return true;
        ::usleep(10000);
    }
    return false;
}

// Two programmers: the first one's adaptor is pulled during its first chip and a programmer comes
// back on the same path; the second has an empty socket and a chip with a fuse that will not
// blow. The pulled chip is not judged, the empty socket is no chip, the port that came back takes
// chips again, and the other port ran on meanwhile.
TEST_F(CliProduction, AProgrammerThatComesBackIsTakenBackAndAnEmptySocketIsNoChip) {
    SimProcess gone("gone"), back("back"), other("other");
    StartSim(gone, {"--disconnect-at", "20"});
    StartSim(other, {"--tray", "4", "--absent", "2", "--stuck-fuse", "3:40"});
    const std::string port = dir.File("prog");
    ASSERT_EQ(::symlink(gone.LinkPath().c_str(), port.c_str()), 0);
    const std::string log = dir.File("line.jsonl");
    Operator op(dir.File("operator"));
    RunningProgram run(cli,
                       {"-p", port, "-p", other.LinkPath(), "-t", "2", "run", Chip({30, 40, 833}),
                        "--log", log, "--reconnect-wait", "60"},
                       {}, op.Streams());
    // Round 1, chips 1 and 2: the first programmer goes in the middle of its blank check.
    op.Say("");
    ASSERT_TRUE(WaitForLogLines(log, 3)) << ReadFile(log);
    // A programmer comes back on the same path; once it is brought up the port is back.
    StartSim(back, {"--tray", "3"});
    ASSERT_EQ(::unlink(port.c_str()), 0);
    ASSERT_EQ(::symlink(back.LinkPath().c_str(), port.c_str()), 0);
    ASSERT_TRUE(WaitForLogLineAfter(back, "command h version", "esc")) << back.Log();
    // Round 2 was asked for while the port was away: chip 3 goes to the other port alone. Then
    // both take chips again: 4 and 5, 6 and 7.
    for (int round = 2; round <= 4; ++round) op.Say("");
    op.EndInput();
    ProgramRun ended = run.Wait();
    EXPECT_EQ(ended.exitCode, 1) << ended.err;  // a chip was not judged: try it again

    const std::string a = port + ": ", b = other.LinkPath() + ": ";
    std::vector<std::string> lines;
    for (const std::string& line : Lines(ended.out))
        if (line.find(": chip ") != std::string::npos) lines.push_back(WithoutTally(line));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         a + "chip 1: NOT JUDGED at blank check, link failure",
                         b + "chip 2: PASS",
                         b + "chip 3: NO CHIP at blank check: every fuse reads programmed, check "
                             "the socket",
                         a + "chip 4: PASS",
                         b + "chip 5: FAIL at verify, fuse at fault 040, can be completed",
                         a + "chip 6: PASS",
                         b + "chip 7: PASS",
                     }))
        << ended.out;
    EXPECT_TRUE(Contains(ended.out, a + "tally: 3 chips, 2 passed, 0 failed, 1 not judged\n"))
        << ended.out;
    EXPECT_TRUE(Contains(ended.out, b + "tally: 4 chips, 2 passed, 1 failed, 1 no chip\n"))
        << ended.out;
    EXPECT_TRUE(Contains(ended.out,
                         "total: 7 chips on 2 ports, 4 passed, 1 failed, 1 no chip, 1 "
                         "not judged; yield 80.0 % of 5 judged\n"))
        << ended.out;
    EXPECT_TRUE(
        Contains(ended.err, a + "ktprog-cli: the programmer was disconnected; reconnect it"))
        << ended.err;
    EXPECT_TRUE(Contains(ended.err, a + port +
                                        " gone: waiting for the programmer to come back; Ctrl-C "
                                        "stops"))
        << ended.err;
    EXPECT_TRUE(Contains(ended.err, a + port + " back: the programmer answers again")) << ended.err;
    EXPECT_TRUE(Contains(ended.err, b + "ktprog-cli: no chip in the socket")) << ended.err;

    // The log keeps the outcomes apart: the empty socket names no fuse at fault, the chip not
    // judged no verdict on a chip. The port that went away said so the moment it did, and again
    // when it came back.
    std::vector<std::string> records, ports;
    for (const std::string& line : Lines(ReadFile(log)))
        (Json::parse(line)["event"] == "port" ? ports : records).push_back(line);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(Json::parse(ports[0])["port"], port);
    EXPECT_EQ(Json::parse(ports[0])["state"], "waiting");
    EXPECT_EQ(Json::parse(ports[1])["state"], "back");
    ASSERT_EQ(records.size(), 9u);
    const char* outcomes[] = {"not-judged", "passed", "no-chip", "passed",
                              "failed",     "passed", "passed"};
    for (size_t i = 0; i < 7; ++i) {
        Json chip = Json::parse(records[i + 1]);
        EXPECT_EQ(chip["chip"], i + 1);
        EXPECT_EQ(chip["outcome"], outcomes[i]) << records[i + 1];
    }
    Json noChip = Json::parse(records[3]);
    EXPECT_EQ(noChip["verdict"], "no-chip");
    EXPECT_EQ(noChip["differing_fuses"], Json::array());
    EXPECT_EQ(noChip["fuse_at_fault"], nullptr);
    EXPECT_EQ(noChip["partly_programmed"], false);
    Json notJudged = Json::parse(records[1]);
    EXPECT_EQ(notJudged["verdict"], "not-judged");
    EXPECT_EQ(notJudged["result"], "link-failure");
    Json end = Json::parse(records[8]);
    EXPECT_EQ(end["tally"], (Json{{"chips", 7},
                                  {"passed", 4},
                                  {"failed", 1},
                                  {"no_chip", 1},
                                  {"not_judged", 1},
                                  {"interrupted", 0}}));
    // Nothing was programmed into the empty socket.
    EXPECT_EQ(other.CountLogLines("command P program"), 3) << other.Log();
}

// The simulator rehearses it alone: its adaptor is pulled a few bytes into chip 2's program
// transfer and a line is back on the same path a second later. Chip 2 is not judged (and may be
// partly programmed), the run waits, takes the programmer back and goes on with chip 3.
TEST_F(CliProduction, ARehearsedPulledAdaptorIsWaitedForAndTakenBack) {
    StartSim(sim, {"--tray", "3", "--gone-for", "2:1"});
    const std::string log = dir.File("gone.jsonl");
    Operator op(dir.File("operator"));
    RunningProgram run(cli, {"-p", sim.LinkPath(), "-t", "2", "run", Chip({30}), "--log", log}, {},
                       op.Streams());
    op.Say("");
    op.Say("");
    ASSERT_TRUE(WaitForLogLines(log, 3)) << ReadFile(log);  // the start and two chips
    ASSERT_TRUE(sim.WaitForLogLine("back on " + sim.LinkPath())) << sim.Log();
    ASSERT_TRUE(WaitForLogLineAfter(sim, "back on " + sim.LinkPath(), "command h version"))
        << sim.Log();
    op.Say("");
    op.EndInput();
    ProgramRun ended = run.Wait();
    EXPECT_EQ(ended.exitCode, 1) << ended.err;
    std::vector<std::string> lines;
    for (const std::string& line : ChipLines(ended.out)) lines.push_back(WithoutTally(line));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "chip 1: PASS",
                         "chip 2: NOT JUDGED at program, link failure: may be partly programmed",
                         "chip 3: PASS"}))
        << ended.out << ended.err;
    EXPECT_TRUE(Contains(ended.err, " back: the programmer answers again")) << ended.err;
    Json chip2 = Json::parse(Lines(ReadFile(log))[2]);
    EXPECT_EQ(chip2["outcome"], "not-judged");
    EXPECT_EQ(chip2["partly_programmed"], true);
}

// A port whose programmer is gone and does not come back in time takes no more chips; with
// --reconnect-wait 0 it gives up at once.
TEST_F(CliProduction, AProgrammerThatDoesNotComeBackEndsItsPort) {
    StartSim(sim, {"--disconnect-at", "20"});
    ProgramStreams feed;
    feed.input = dir.Write("enter", std::string(3, '\n'));
    ProgramRun run = RunProgram(
        cli,
        {"-p", sim.LinkPath(), "-t", "2", "--json", "run", Chip({30}), "--reconnect-wait", "0"}, {},
        feed);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    Json json = Parsed(run.out);
    EXPECT_EQ(json["tally"]["chips"], 1);
    EXPECT_EQ(json["tally"]["not_judged"], 1);
    EXPECT_EQ(json["stopped_by"], "link failure");
    EXPECT_TRUE(Contains(run.err, "is gone; this port takes no more chips")) << run.err;
    EXPECT_FALSE(Contains(run.err, "waiting for the programmer")) << run.err;
}

// --- A job the line cannot swap

TEST_F(CliProduction, AJobFixesTheMapTypeAndOptionsAndRefusesASwappedMap) {
    const std::string map = Chip({30});
    const std::string job = dir.File("clock.ktjob");
    ProgramRun made =
        RunProgram(cli, {"-t", "2", "job", "create", map, "-o", job, "--stop-after-failures", "2"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string jobText = ReadFile(job);
    // A job whose map was edited inside it: one fuse of its L field turned.
    std::string edited = jobText;
    edited[edited.rfind("L00030 1")] = 'K';
    const std::string tampered = dir.Write("tampered.ktjob", edited);
    const std::string other = Chip({31});

    struct Case {
        const char* name;
        std::vector<std::string> args;  // after "run"
        int exitCode;
        const char* err;  // a part of what it says
    } cases[] = {
        {"the job alone", {"--job", job}, 0, ""},
        {"the job's own map beside it", {map, "--job", job}, 0, ""},
        {"another map beside it", {other, "--job", job}, 3, "is not the map of the job"},
        {"a job whose map was edited",
         {"--job", tampered},
         3,
         "its map is not the one it was made with"},
        {"another type", {"-t", "0", "--job", job}, 64, "is for KT5530A; leave -t off"},
        {"another rate", {"-b", "19200", "--job", job}, 64, "runs at 9600 baud; leave -b off"},
        {"no file and no job", {}, 64, "run needs a JEDEC file or --job"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(sim);
        const std::string log = dir.File(std::string(c.name) + ".jsonl");
        std::vector<std::string> args = {"-p", sim.LinkPath(), "run", "--count", "1", "--log", log};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramStreams feed;
        feed.input = dir.Write("enter", "\n");
        ProgramRun run = RunProgram(cli, args, {}, feed);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(Contains(run.err, c.err)) << run.err;
        if (c.exitCode != 0) {
            EXPECT_EQ(sim.CountLogLines("command P program"), 0) << sim.Log();
        } else {
            // The records name the job and its hash; the type came from it.
            for (const std::string& line : Lines(ReadFile(log))) {
                Json record = Json::parse(line);
                EXPECT_EQ(record["job"], job);
                EXPECT_EQ(record["job_sha256"].get<std::string>().size(), 64u);
            }
            EXPECT_EQ(Json::parse(Lines(ReadFile(log))[0])["type"], "KT5530A");
        }
        sim.Stop();
    }
}

TEST_F(CliProduction, AJobIsNeverMadeOfARefusedMapNorWithoutAType) {
    const std::string cut = dir.Write("cut.jed", Map884({30}).substr(0, 30));
    ProgramRun refused =
        RunProgram(cli, {"-t", "2", "job", "create", cut, "-o", dir.File("a.ktjob")});
    EXPECT_EQ(refused.exitCode, 3) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.ktjob")));
    ProgramRun untyped = RunProgram(cli, {"job", "create", Chip({30}), "-o", dir.File("b.ktjob")});
    EXPECT_EQ(untyped.exitCode, 64) << untyped.err;
    EXPECT_TRUE(Contains(untyped.err, "a job fixes the device type")) << untyped.err;
}

// --- The progress line

// On a terminal each step's progress line names the step, never runs backwards (a program
// transfer's fuse numbers jump about) and ends done; a pipe gets none of it.
TEST_F(CliProduction, TheProgressLineNamesItsStepAndOnlyGoesForward) {
    Terminal terminal;
    ASSERT_TRUE(terminal.Open());
    StartSim(sim, {"--pace", "--rate", "9600"});
    ProgramStreams streams;
    streams.error = terminal.SlavePath();
    std::string shown;
    std::thread reader([&] { shown = terminal.Drain(5000); });
    ProgramRun run =
        RunProgram(cli, {"-p", sim.LinkPath(), "-t", "2", "auto", Chip({30})}, {}, streams);
    reader.join();
    EXPECT_EQ(run.exitCode, 0) << shown;
    // Every drawing of the line: "\r<step> [####...] NN% <time left>".
    const std::regex drawing(R"(\r(blank check|program|verify) +\[[#.]+\] +(\d+)%)");
    std::vector<std::string> steps;
    int last = -1;
    std::string lastStep;
    for (auto it = std::sregex_iterator(shown.begin(), shown.end(), drawing);
         it != std::sregex_iterator(); ++it) {
        const std::string step = (*it)[1];
        const int percent = std::stoi((*it)[2]);
        if (step != lastStep) {
            steps.push_back(step);
            lastStep = step;
            last = -1;
        }
        EXPECT_GE(percent, last) << step << " ran backwards in " << shown;
        last = percent;
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"blank check", "program", "verify"})) << shown;
    EXPECT_NE(shown.find("100% done"), std::string::npos) << shown;
    // The same command into a pipe: the outcome lines alone.
    sim.Stop();
    StartSim(sim);
    ProgramRun piped = RunProgram(cli, {"-p", sim.LinkPath(), "-t", "2", "auto", Chip({30})});
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
}
}  // namespace

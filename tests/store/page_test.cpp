// The live page in headless Chromium (Debian's, driven through playwright-core by
// browser/page_driver.mjs) against ktprog-cli serve and a throw-away PostgreSQL server: it loads
// and shows the tiles and figures of a rehearsal of two stations, shows a hostile operator name
// as text (no script of it runs, no element of it is made, the policy is never violated), follows
// a record that arrives, and filters by operator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "store/schema.h"
#include "store/store_fixture.h"
#include "store/store_sink.h"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

const std::string HOSTILE =
    "<script>window.__injected=1</script><img src=x onerror=\"window.__injected=2\">\"'&amp;";

std::string Chromium() {
    const char* own = std::getenv("KTPROG_CHROMIUM");
    return own && *own ? own : "/usr/bin/chromium";
}

// Whether `program` is found on the PATH.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        if (::access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// page_driver.mjs under node, a command a line in, an answer a line out.
class Browser {
  public:
    Browser() {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execlp("node", "node", KTPROG_PAGE_DRIVER, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Browser() {
        if (to_ >= 0) {
            Write("quit\n");
            ::close(to_);
        }
        if (pid_ > 0) {
            for (int waited = 0; waited < 20000 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
                 waited += 50)
                ::usleep(50000);
            if (::kill(pid_, 0) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (from_ >= 0) ::close(from_);
    }
    // The answer to `command`; null when none came in time.
    Json Ask(const std::string& command) {
        Write(command + "\n");
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (true) {
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return Json::parse(line, nullptr, false);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{from_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return nullptr;
            char chunk[65536];
            const ssize_t n = ::read(from_, chunk, sizeof chunk);
            if (n <= 0) return nullptr;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

  private:
    void Write(const std::string& text) {
        if (::write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            // The driver is gone: its answer will not come.
        }
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buffer_;
};

class Page : public StoreTest {
  protected:
    void SetUp() override {
        std::string missing;
        if (::access(Chromium().c_str(), X_OK) != 0)
            missing = Chromium();
        else if (!OnPath("node"))
            missing = "node";
        else if (!fs::exists(fs::path(KTPROG_PAGE_DRIVER).parent_path() /
                             "node_modules/playwright-core"))
            missing = "playwright-core (npm, in tests/store/browser)";
        if (!missing.empty())
            GTEST_SKIP() << missing
                         << " is not installed (scripts/setup installs it): the page's tests "
                            "need a browser";
        StoreTest::SetUp();
    }
};

TEST_F(Page, ShowsTheLineFollowsItAndTakesNamesAsText) {
    ASSERT_EQ(store::InitSchema(Address(url)).problem, "");
    RehearsalPlan one, two;
    one.ports = two.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    one.rounds = two.rounds = 10;
    two.station = "ST2";
    two.runId = "ffffffffffffffffffffffffffffffff";
    two.operatorName = HOSTILE;
    std::vector<line::LogRecord> first = RehearsalRecords(one);
    first.pop_back();  // the first station's run goes on
    Store(first);
    Store(RehearsalRecords(two));
    long failed = 0, notPassed = 0;
    for (const line::LogRecord& r : first)
        if (const auto* c = std::get_if<line::ChipRecord>(&r)) {
            failed += c->outcome == ChipOutcome::Failed;
            notPassed += c->outcome != ChipOutcome::Passed;
        }

    ServeProcess serve(url, dir / "serve.out");
    ASSERT_TRUE(serve.WaitForPage());
    Browser browser;
    Json shown = browser.Ask("open " + serve.Page() + "?day=2026-03-01");
    ASSERT_TRUE(shown.is_object()) << "no answer from the browser";
    ASSERT_EQ(shown["ok"], true) << shown.dump();
    const Json& page = shown["page"];
    ASSERT_EQ(page["tiles"].size(), 4u) << page.dump();
    EXPECT_EQ(page["tiles"][0]["station"], "ST1");
    EXPECT_EQ(page["tiles"][0]["port"], "/dev/ttyUSB0");
    EXPECT_EQ(page["tiles"][0]["state"], "running");
    EXPECT_EQ(page["tiles"][3]["station"], "ST2");
    EXPECT_EQ(page["tiles"][3]["state"], "stopped (count)");
    EXPECT_EQ(page["tiles"][3]["perHour"],
              std::to_string(std::lround(ChipsPerHour(RehearsalRecords(two), "/dev/ttyUSB1"))));
    EXPECT_EQ(page["figures"][0], Json::array({"chips", "40"}));
    // Both stations' chips that did not pass (the same outcomes on each).
    EXPECT_EQ(page["failures"].size(), static_cast<size_t>(2 * notPassed));
    // The hostile name is text wherever it shows, and nothing of it ran or was made.
    bool hostileShown = false;
    for (const Json& row : page["failures"]) hostileShown = hostileShown || row[8] == HOSTILE;
    EXPECT_TRUE(hostileShown) << page["failures"].dump();
    EXPECT_EQ(page["options"]["operator"][1], Json({{"value", HOSTILE}, {"text", HOSTILE}}));
    EXPECT_EQ(page["injected"], nullptr);
    EXPECT_EQ(page["images"], 0);
    EXPECT_EQ(page["scripts"], 1);
    EXPECT_EQ(shown["troubles"], Json::array()) << shown["troubles"].dump();
    // The fuses at fault of the chips judged failed.
    ASSERT_EQ(page["heat"].size(), 1u);
    EXPECT_EQ(page["heat"][0]["cells"], 884);
    EXPECT_EQ(page["heat"][0]["counts"]["30"], 2 * failed);
    EXPECT_EQ(page["heat"][0]["counts"].contains("0"), false);

    // A record arrives: the page shows it by itself.
    line::ChipRecord chip = std::get<line::ChipRecord>(first[1]);
    chip.id.sequence = 100;
    chip.chip = 99;
    chip.port = "/dev/ttyUSB0";
    chip.outcome = ChipOutcome::Failed;
    chip.exitCode = 2;
    chip.verdict = Verdict::CannotBeCorrected;
    chip.fuseAtFault = 29;
    chip.differingFuses = {29};
    const auto stored = std::chrono::steady_clock::now();
    Store({chip});
    Json followed = browser.Ask("last " + Json({{"station", "ST1"},
                                                {"port", "/dev/ttyUSB0"},
                                                {"starts", "chip 99: FAIL: cannot-be-corrected"}})
                                              .dump());
    ASSERT_TRUE(followed.is_object());
    EXPECT_EQ(followed["ok"], true) << followed.dump();
    std::printf("the page showed the new record %.2f s after it was stored\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - stored).count());
    EXPECT_EQ(followed["page"]["figures"][0], Json::array({"chips", "41"}));
    EXPECT_EQ(followed["troubles"], Json::array()) << followed["troubles"].dump();

    // Filtered by the hostile operator: the second station alone.
    Json filtered = browser.Ask("select operator " + HOSTILE);
    ASSERT_TRUE(filtered.is_object());
    EXPECT_EQ(filtered["ok"], true) << filtered.dump();
    ASSERT_EQ(filtered["page"]["tiles"].size(), 2u);
    EXPECT_EQ(filtered["page"]["tiles"][0]["station"], "ST2");
    EXPECT_EQ(filtered["page"]["injected"], nullptr);
    EXPECT_EQ(filtered["troubles"], Json::array()) << filtered["troubles"].dump();
}

}  // namespace

// The one table of exit codes: what each code is called, and which one a command on several
// ports, or a production run, ends with.
#include <gtest/gtest.h>

#include <signal.h>
#include <set>
#include <string>
#include <vector>

#include "outcomes/exit_codes.h"

namespace {

TEST(ExitCodes, EachCodeHasOneWordAndEachWordOneCode) {
    std::set<int> codes;
    std::set<std::string> words;
    for (const ExitCodeRow& row : EXIT_CODES) {
        EXPECT_TRUE(codes.insert(row.code).second) << row.code;
        EXPECT_TRUE(words.insert(row.word).second) << row.word;
        EXPECT_EQ(ExitClassOf(row.code), row.exitClass) << row.word;
        EXPECT_EQ(ResultWord(row.code), std::string(row.word));
    }
    // What scripts rely on.
    const struct {
        int code;
        const char* word;
    } known[] = {
        {0, "ok"},           {1, "link-failure"},     {2, "device-failure"}, {3, "file-error"},
        {64, "usage-error"}, {75, "records-waiting"}, {130, "interrupted"},  {143, "interrupted"},
        {4, "error"},        {127, "error"},          {256, "error"}};
    for (const auto& k : known) EXPECT_EQ(ResultWord(k.code), std::string(k.word)) << k.code;
    EXPECT_EQ(ExitCode(ExitClass::Interrupted, SIGTERM), 128 + SIGTERM);
    EXPECT_TRUE(IsInterrupted(128 + SIGINT));
    EXPECT_FALSE(IsInterrupted(EXIT_USAGE));
}

TEST(ExitCodes, TheWorstOfSeveralIsAnInterruptThenUsageFileLinkDeviceRecordsWaiting) {
    const struct {
        std::vector<int> codes;
        int worst;
    } cases[] = {
        {{}, 0},
        {{0, 0}, 0},
        {{0, 75}, 75},
        {{75, 2}, 2},
        {{2, 1, 0}, 1},
        {{1, 3}, 3},
        {{3, 64}, 64},
        {{64, 130, 1}, 130},
        // The first interrupt seen names the signal.
        {{143, 130}, 143},
        // A code of no row weighs just above success.
        {{0, 9}, 9},
        {{9, 2}, 2},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (int code : c.codes) trace += std::to_string(code) + " ";
        EXPECT_EQ(WorstExitCode(c.codes), c.worst) << trace;
    }
}

}  // namespace

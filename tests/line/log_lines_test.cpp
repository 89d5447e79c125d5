// A log read line by line in memory of a fixed size: every line with its number, a last line
// without its end, and a line longer than any record passed over to its end, not kept.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "line/log_lines.h"
#include "line/log_reader.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"

namespace {

struct Line {
    long number;
    std::string text;  // "<too long>" for a line that was
    bool operator==(const Line&) const = default;
};

void PrintTo(const Line& l, std::ostream* out) {
    *out << l.number << ": " << (l.text.size() > 40 ? l.text.substr(0, 40) + "..." : l.text);
}

std::vector<Line> LinesOf(const std::string& path) {
    line::LogLines lines;
    EXPECT_EQ(lines.Open(path), 0);
    std::vector<Line> all;
    while (lines.Next())
        all.push_back({lines.Number(), lines.TooLong() ? "<too long>" : std::string(lines.Text())});
    EXPECT_EQ(lines.Error(), 0);
    return all;
}

TEST(LogLines, EveryLineComesWithItsNumberAndALineTooLongIsPassedOver) {
    const size_t limit = line::LOG_LINE_LIMIT;
    const std::string longest(limit, 'x');
    struct Case {
        const char* what;
        std::string content;
        std::vector<Line> lines;
    } cases[] = {
        {"lines", "a\nb\n", {{1, "a"}, {2, "b"}}},
        {"a last line without its end", "a\nb", {{1, "a"}, {2, "b"}}},
        {"nothing", "", {}},
        {"empty lines", "\n\n", {{1, ""}, {2, ""}}},
        {"a line end of another system kept", "a\r\n", {{1, "a\r"}}},
        {"a line as long as any record",
         "a\n" + longest + "\nb\n",
         {{1, "a"}, {2, longest}, {3, "b"}}},
        {"a line one longer", "a\n" + longest + "y\nb\n", {{1, "a"}, {2, "<too long>"}, {3, "b"}}},
        {"a line three times too long, then more",
         "a\n" + std::string(3 * limit, 'x') + "\nb\n" + std::string(limit + 1, 'z') + "\nc",
         {{1, "a"}, {2, "<too long>"}, {3, "b"}, {4, "<too long>"}, {5, "c"}}},
        {"a last line too long without its end",
         "a\n" + std::string(2 * limit, 'x'),
         {{1, "a"}, {2, "<too long>"}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LinesOf(dir.Write("log.jsonl", c.content)), c.lines);
    }
}

// Lines that straddle the reads the buffer is filled by come whole and in order.
TEST(LogLines, ManyLinesComeWholeAcrossTheReads) {
    std::string content;
    std::vector<Line> expected;
    for (long n = 1; n <= 60000; ++n) {
        const std::string text = std::to_string(n) + std::string(static_cast<size_t>(n % 97), '.');
        content += text + "\n";
        expected.push_back({n, text});
    }
    TempDir dir;
    EXPECT_EQ(LinesOf(dir.Write("log.jsonl", content)), expected);
}

TEST(LogLines, OnlyARegularFileIsOpened) {
    TempDir dir;
    line::LogLines lines;
    EXPECT_EQ(lines.Open(dir / "missing.jsonl"), ENOENT);
    line::LogLines device;
    EXPECT_EQ(device.Open("/dev/null"), NOT_A_REGULAR_FILE);
}

}  // namespace

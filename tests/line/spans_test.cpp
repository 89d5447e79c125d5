/*
 * Checks that CoveredSeconds gives the length of the union of a list of time spans, running one
 * parameterised test over a table of named lists.
 */
#include "line/spans.h"

#include <gtest/gtest.h>

namespace {

using line::CoveredSeconds;
using line::TimeSpan;

struct SpansCase {
    // Becomes the last part of the test's name, so it must be unique and hold just letters, digits
    // and underscores.
    const char* name;
    std::vector<TimeSpan> spans;
    // Expected seconds; GivenOutOfOrder, for instance, joins 0-100 and 50-150 into 150 and adds 10
    // for 200-210.
    double covered;
};

class Spans : public testing::TestWithParam<SpansCase> {};

TEST_P(Spans, OverlappingTimeCountsOnce) {
    EXPECT_DOUBLE_EQ(CoveredSeconds(GetParam().spans), GetParam().covered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Spans,
    testing::Values(SpansCase{"None", {}, 0},
                    // Two stations side by side for the same hour: one hour, not two.
                    SpansCase{"SideBySide", {{0, 3600}, {0, 3600}}, 3600},
                    SpansCase{"Overlapping", {{0, 100}, {50, 150}}, 150},
                    SpansCase{"OneInsideAnother", {{0, 100}, {10, 20}}, 100},
                    SpansCase{"Apart", {{0, 10}, {20, 30}}, 20},
                    SpansCase{"Touching", {{0, 10}, {10, 30}}, 30},
                    SpansCase{"GivenOutOfOrder", {{50, 150}, {200, 210}, {0, 100}}, 160},
                    SpansCase{"EmptyAndBackwardSpansAddNothing", {{5, 5}, {9, 3}, {0, 1}}, 1}),
    [](const testing::TestParamInfo<SpansCase>& info) { return std::string(info.param.name); });

}  // namespace

// The simulator's line-time model: each direction a wire of its own, a byte at a time.
#include <gtest/gtest.h>

#include "sim/line_clock.h"

namespace {

using sim::LineClock;

constexpr int RATE = 9600;
const int64_t BYTE = LineClock::ByteTimeNs(RATE);  // 1041666 ns

TEST(LineClock, ALoneByteIsAnsweredTwoByteTimesAfterItArrived) {
    LineClock clock;
    EXPECT_EQ(clock.Received(1000, RATE), 1000 + BYTE);
    EXPECT_EQ(clock.Sent(RATE), 1000 + 2 * BYTE);
}

TEST(LineClock, BytesArrivingTogetherFollowOneAnotherOnTheWire) {
    LineClock clock;
    clock.Received(0, RATE);                       // 'A'
    EXPECT_EQ(clock.Received(0, RATE), 2 * BYTE);  // 'T' behind it
    EXPECT_EQ(clock.Sent(RATE), 3 * BYTE);         // the CR
}

TEST(LineClock, AnAnswerStillOnTheWireDelaysTheNextAnswerOnly) {
    LineClock clock;
    clock.Received(0, RATE);
    int64_t firstOut = clock.Sent(RATE);
    // The next byte comes in while the answer is still going: it is not delayed by it...
    EXPECT_EQ(clock.Received(BYTE + 10, RATE), 2 * BYTE + 10);
    // ...but two answers cannot share the device's wire.
    EXPECT_EQ(clock.Sent(RATE), std::max(firstOut, 2 * BYTE + 10) + BYTE);
}

TEST(LineClock, ALateArrivalIsTimedFromItsArrival) {
    LineClock clock;
    clock.Received(0, RATE);
    clock.Sent(RATE);
    int64_t later = 50 * BYTE;
    EXPECT_EQ(clock.Received(later, RATE), later + BYTE);
    EXPECT_EQ(clock.Sent(RATE), later + 2 * BYTE);
}

TEST(LineClock, TheByteTimeFollowsTheRate) {
    EXPECT_EQ(LineClock::ByteTimeNs(57600), 173611);
    EXPECT_EQ(LineClock::ByteTimeNs(28800), 347222);
}

}  // namespace

// The command protocol's primitives: against a line the test plays itself for the answers no
// programmer gives, and against ktprog-sim (through a tap that records the line) for the rest.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "support/line_tap.h"
#include "support/pty_peer.h"
#include "support/sim_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

class ProtocolPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Ok());
        ASSERT_EQ(OpenPort(link, peer.Path()), 1);
        ASSERT_EQ(SetLine(link, 0xFF16), 1);
    }
    PtyPeer peer;
    SerialLink link;
};

TEST_F(ProtocolPeer, OnlyCarriageReturnAnswersTheAttention) {
    // A wrong answer: the command byte is not sent and what came after the answer stays queued.
    peer.Send({'X', '\r'});
    EXPECT_EQ(SendCommand(link, CMD_SHUTDOWN), 2);
    EXPECT_EQ(peer.Received(), (Bytes{'A', 'T'}));
    EXPECT_EQ(ReadByte(link, 0), '\r');

    // No answer at all.
    EXPECT_EQ(SendCommand(link, CMD_SHUTDOWN), 2);
    EXPECT_EQ(peer.Received(), (Bytes{'A', 'T'}));
}

TEST_F(ProtocolPeer, ACarriageReturnWaitingFromEarlierCountsAsTheAnswer) {
    peer.Send({'\r'});
    ::usleep(20000);  // it has arrived before the attention goes out
    EXPECT_EQ(SendCommand(link, CMD_SHUTDOWN), 0);
    EXPECT_EQ(peer.Received(), (Bytes{'A', 'T', 'W'}));
}

TEST_F(ProtocolPeer, ReceiveByteTellsANullByteFromNothing) {
    peer.Send({0x00});
    EXPECT_EQ(ReceiveByte(link, 5), std::optional<uint8_t>(0x00));
    EXPECT_EQ(ReceiveByte(link, 0), std::nullopt);
}

TEST_F(ProtocolPeer, ReadByteGivesEachByteOnceAndZeroForNothingOrANullByte) {
    peer.Send({0x00, 0x41, 0xFF});
    EXPECT_EQ(ReadByte(link, 5), 0);
    EXPECT_EQ(ReadByte(link, 5), 0x41);
    EXPECT_EQ(ReadByte(link, 0), 0xFF);
    EXPECT_EQ(ReadByte(link, 0), 0);
    EXPECT_EQ(ReadByte(link, 10), 0);
    EXPECT_EQ(WriteByte(link, 0x55), 1);
    EXPECT_EQ(peer.Received(), Bytes{0x55});
}

TEST(ProtocolNoPort, EveryPrimitiveFailsWithoutTouchingAnything) {
    SerialLink link;
    EXPECT_EQ(SendCommand(link, CMD_PING), 1);
    EXPECT_EQ(WriteByte(link, ACK), 0);
    EXPECT_EQ(ReadByte(link, 0), 0);
    uint8_t major = 9, minor = 9;
    QueryDriverVersion(link, major, minor);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(ReceiveByte(link, 0), std::nullopt);
    SelectDevice(link, 28);
    SetPassIndicator(link, true);
    EXPECT_EQ(link.portHandle(), -1);
}

// ktprog-sim behind a tap: the program's port is the tap's pseudo-terminal.
class ProtocolSim : public ::testing::Test {
  protected:
    void Start(const std::vector<std::string>& options) {
        ASSERT_TRUE(sim.Start(options)) << sim.Error();
        ASSERT_TRUE(tap.Start(sim.LinkPath(), 9600));
        ASSERT_EQ(OpenPort(link, tap.ProgramPath()), 1);
        ASSERT_EQ(SetLine(link, 0xFF16), 1);
    }
    SimProcess sim;
    LineTap tap;
    SerialLink link;
};

TEST_F(ProtocolSim, CommandsAndTheirParameterBytesReachTheProgrammer) {
    Start({});
    EXPECT_EQ(SendCommand(link, CMD_PING), 0);
    SelectDevice(link, builtInCatalogue.manufacturers[0].types[2].deviceCode);
    SetPassIndicator(link, true);
    SetPassIndicator(link, false);
    EXPECT_EQ(SendCommand(link, CMD_SHUTDOWN), 0);
    EXPECT_EQ(tap.ToDevice(), (Bytes{'A', 'T', 0x00, 'A', 'T', 's', 16, 'A', 'T', 'l', 1, 'A', 'T',
                                     'l', 0, 'A', 'T', 'W'}));
    for (const char* line :
         {"command 0x00 ping", "select 16", "indicator on", "indicator off", "command W shutdown"})
        EXPECT_TRUE(sim.WaitForLogLine(line)) << line << "\n" << sim.Log();
}

TEST_F(ProtocolSim, ParameterBytesGoOutEvenWhenTheAttentionIsNotAnswered) {
    Start({"--silent"});
    SelectDevice(link, builtInCatalogue.manufacturers[0].types[0].deviceCode);  // 28
    SetPassIndicator(link, true);
    EXPECT_EQ(tap.ToDevice(), (Bytes{'A', 'T', 28, 'A', 'T', 1}));
}

TEST_F(ProtocolSim, DriverVersionIsAskedForByteByByte) {
    Start({"--driver-version", "3.7"});
    uint8_t major = 0, minor = 0;
    QueryDriverVersion(link, major, minor);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 7);
    EXPECT_EQ(tap.ToDevice(), (Bytes{'A', 'T', 'h', ACK, ACK, ESC}));
    EXPECT_EQ(tap.ToProgram(), (Bytes{'\r', 3, 7}));
}

// An interrupt (a descriptor that becomes readable) ends every wait at once and nothing more
// goes out until it is taken back.
TEST_F(ProtocolPeer, AnInterruptEndsTheWaitAndHoldsTheLineStill) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    link.interruptFd = pipeFds[0];
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    EXPECT_EQ(ReceiveByte(link, 1365), std::nullopt);
    EXPECT_TRUE(link.Interrupted());
    EXPECT_EQ(WriteByte(link, ACK), 0);
    EXPECT_EQ(SendCommand(link, CMD_PING), 2);
    EXPECT_EQ(peer.Received(), Bytes{}) << "a byte went out after the interrupt";

    link.ClearInterrupt();
    link.interruptFd = -1;
    peer.Send({'\r'});
    EXPECT_EQ(SendCommand(link, CMD_SHUTDOWN), 0);
    EXPECT_EQ(peer.Received(), (Bytes{'A', 'T', 'W'}));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// A programmer that is gone (its end of the line closed for good): the link knows at once, every
// wait ends, nothing is written, and a new open starts afresh.
TEST_F(ProtocolSim, AProgrammerThatIsGoneEndsEveryWaitAtOnce) {
    ASSERT_TRUE(sim.Start({})) << sim.Error();
    ASSERT_EQ(OpenPort(link, sim.LinkPath()), 1);
    ASSERT_EQ(SetLine(link, 0xFF16), 1);
    ASSERT_EQ(SendCommand(link, CMD_PING), 0);
    EXPECT_EQ(sim.Stop(SIGKILL), -1);
    EXPECT_EQ(ReceiveByte(link, 1365), std::nullopt);
    EXPECT_TRUE(link.LineLost());
    EXPECT_EQ(SendCommand(link, CMD_PING), 2);
    EXPECT_EQ(WriteByte(link, ACK), 0);
    ClosePort(link);
    EXPECT_FALSE(link.LineLost());
}

}  // namespace

#include "link/protocol.h"

#include <algorithm>

#include "link/serial_port.h"
#include "platform/system/system.h"

namespace {

// How long the programmer may take to answer the attention. It was once a count of 200000 reads
// that never wait; on this platform such a count ran out after 0.2 to 1.3 s depending on the load,
// so the wait is now a time of the same order, slept in the kernel. A programmer expected to
// answer gets the late-byte grace beyond it.
constexpr int64_t ATTENTION_WAIT_NS = 500'000'000;
// The pause between two attempts of a byte read; a byte that comes in it is taken at once.
constexpr int64_t PAUSE_NS = 2'000'000;

// How long after it was asked for a byte owed is given up, when without the grace it would be
// given up `retriesNs` after: the limit for owed bytes, in full (a fuse read given up after its
// retries and the grace, 1.1 s, would leave a busy machine less time than a fuse burnt, for
// nothing: a frozen programmer is told in about the same time either way); a wait its retries
// make longer keeps its length.
int64_t OwedByteWaitNs(int64_t retriesNs) {
    return std::max(retriesNs, OWED_BYTE_LIMIT_NS);
}

// How long `retries` give a byte that answers the byte just written: one round trip (a character
// each way) plus a millisecond for the other side to be scheduled, and a pause for each attempt.
int64_t RetriesNs(const SerialLink& link, uint16_t retries) {
    const int64_t dueNs = (2 * int64_t{link.port().CharTimeUs()} + 1000) * 1000;
    return dueNs + (int64_t{retries} + 1) * PAUSE_NS;
}

// Waits for one received byte until `deadlineNs`; empty when none came by then, when the line
// failed for good (the link is marked lost) or when the link was interrupted.
std::optional<uint8_t> TakeByte(SerialLink& link, int64_t deadlineNs) {
    CommPort& port = link.port();
    // The wait comes first: it returns at once for a byte already waiting, and the answer to a
    // byte just written is hardly ever there yet, so a read before it would be one call wasted.
    for (;;) {
        const CommPort::Event event = port.WaitUntil(deadlineNs, link.interruptFd);
        if (event == CommPort::Event::LineFailed) {
            link.MarkLineLost();
            return std::nullopt;
        }
        if (event == CommPort::Event::Other) {
            link.MarkInterrupted();
            return std::nullopt;
        }
        // Input, or the deadline: a byte that came with the deadline is still taken.
        uint8_t value = 0;
        const int n = port.Read(&value, 1);
        if (n == 1) return value;
        if (n < 0) {
            link.MarkLineLost();
            return std::nullopt;
        }
        if (event == CommPort::Event::Timeout) return std::nullopt;
    }
}

bool WriteOne(SerialLink& link, uint8_t value) {
    if (link.port().Write(&value, 1) == 1) return true;
    link.MarkLineLost();  // a write that fails on an open port: the device is gone
    return false;
}

}  // namespace

uint16_t SendCommand(SerialLink& link, uint8_t command) {
    if (!link.IsOpen()) return COMMAND_NO_PORT;
    if (!link.Usable()) return COMMAND_NO_ANSWER;
    const uint8_t attention[2] = {'A', 'T'};
    if (link.port().Write(attention, 2) != 2) {
        link.MarkLineLost();
        return COMMAND_NO_ANSWER;
    }
    // A byte already waiting from earlier counts as the answer.
    const int64_t waitNs =
        link.ProgrammerExpected() ? OwedByteWaitNs(ATTENTION_WAIT_NS) : ATTENTION_WAIT_NS;
    std::optional<uint8_t> answer = TakeByte(link, MonotonicNs() + waitNs);
    if (answer != CR) {
        // Silence makes a programmer that is searched for next time get the plain wait again; a
        // wrong byte shows that something is there.
        if (!answer && link.Usable()) link.MarkProgrammerExpected(false);
        ReportUnexpected(link, "the answer to the attention", CR, answer);
        return COMMAND_NO_ANSWER;
    }
    link.MarkProgrammerExpected(true);
    return WriteOne(link, command) ? COMMAND_SENT : COMMAND_NOT_WRITTEN;
}

int WriteByte(SerialLink& link, uint8_t value) {
    if (!link.Usable()) return 0;
    return WriteOne(link, value) ? 1 : 0;
}

std::optional<uint8_t> ReceiveByte(SerialLink& link, uint16_t retries) {
    if (!link.Usable()) return std::nullopt;
    // The whole wait is one sleep in the kernel that ends the moment the byte comes.
    return TakeByte(link, MonotonicNs() + RetriesNs(link, retries));
}

std::optional<uint8_t> AwaitByte(SerialLink& link, uint16_t retries) {
    if (!link.Usable()) return std::nullopt;
    std::optional<uint8_t> value =
        TakeByte(link, MonotonicNs() + OwedByteWaitNs(RetriesNs(link, retries)));
    if (!value && link.Usable()) link.MarkProgrammerExpected(false);
    return value;
}

uint16_t ReadByte(SerialLink& link, uint16_t retries) {
    return ReceiveByte(link, retries).value_or(0);
}

void ReportUnexpected(SerialLink& link, const std::string& what, int expected,
                      std::optional<uint8_t> came) {
    if (!link.trace.unexpected) return;
    std::string text =
        what + ": expected " +
        (expected == ANY_BYTE ? std::string("a byte") : ByteName(static_cast<uint8_t>(expected))) +
        ", ";
    if (came)
        text += "got " + ByteName(*came);
    else if (link.Interrupted())
        text += "interrupted";
    else if (link.LineLost())
        text += "the line hung up";
    else
        text += "nothing came";
    link.trace.unexpected(text);
}

std::string ByteName(uint8_t byte) {
    static const char digits[] = "0123456789ABCDEF";
    const std::string hex = std::string("0x") + digits[byte >> 4] + digits[byte & 0xF];
    const char* name = byte == ACK    ? "ACK"
                       : byte == CR   ? "CR"
                       : byte == ESC  ? "ESC"
                       : byte == 0x15 ? "NAK"
                                      : nullptr;
    if (name) return std::string(name) + " (" + hex + ")";
    if (byte >= 0x20 && byte < 0x7F)
        return std::string("'") + static_cast<char>(byte) + "' (" + hex + ")";
    return hex;
}

// The parameter byte goes out even when the attention got no answer.
void SelectDevice(SerialLink& link, int16_t deviceCode) {
    SendCommand(link, CMD_SELECT);
    WriteByte(link, static_cast<uint8_t>(deviceCode));
}

void SetPassIndicator(SerialLink& link, bool on) {
    SendCommand(link, CMD_INDICATOR);
    WriteByte(link, on ? 1 : 0);
}

void QueryDriverVersion(SerialLink& link, uint8_t& major, uint8_t& minor) {
    // A programmer that did not take the command owes nothing: its bytes are not waited for
    // beyond their retries.
    const bool taken = SendCommand(link, CMD_VERSION) == COMMAND_SENT;
    auto answer = [&] { return (taken ? AwaitByte(link, 10) : ReceiveByte(link, 10)).value_or(0); };
    WriteByte(link, ACK);
    major = answer();
    WriteByte(link, ACK);
    minor = answer();
    WriteByte(link, ESC);
}

#include "link/protocol.h"

#include "link/serial_port.h"

namespace {

// The attention's answer is awaited as a count of reads that never wait, not as a time.
constexpr long ATTENTION_POLLS = 200000;
constexpr uint16_t PAUSE_MS = 2;

bool WriteOne(SerialLink& link, uint8_t value) {
    return link.port().Write(&value, 1) == 1;
}

}  // namespace

uint16_t SendCommand(SerialLink& link, uint8_t command) {
    if (!link.IsOpen()) return COMMAND_NO_PORT;
    const uint8_t attention[2] = {'A', 'T'};
    link.port().Write(attention, 2);
    // A byte already waiting from earlier counts as the answer.
    // A line that failed for good (the device is gone) has no answer to wait for.
    uint8_t answer = 0;
    long poll = 0;
    for (int n; (n = link.port().Read(&answer, 1)) != 1;)
        if (n < 0 || ++poll >= ATTENTION_POLLS) return COMMAND_NO_ANSWER;
    if (answer != CR) return COMMAND_NO_ANSWER;
    return WriteOne(link, command) ? COMMAND_SENT : COMMAND_NOT_WRITTEN;
}

int WriteByte(SerialLink& link, uint8_t value) {
    if (!link.IsOpen()) return 0;
    return WriteOne(link, value) ? 1 : 0;
}

std::optional<uint8_t> ReceiveByte(SerialLink& link, uint16_t retries) {
    if (!link.IsOpen()) return std::nullopt;
    CommPort& port = link.port();
    // The answer to the byte just written is due within one round trip (a character each way):
    // the first attempt waits that long, plus a millisecond for the other side to be scheduled,
    // and takes the byte the moment it comes. Later attempts only look, so a silent line costs
    // little more than the pauses between attempts.
    const int dueUs = 2 * port.CharTimeUs() + 1000;
    for (uint32_t attempt = 0; attempt <= retries; ++attempt) {
        if (attempt == 0) port.WaitForInput(dueUs);
        uint8_t value = 0;
        int n = port.Read(&value, 1);
        if (n == 1) return value;
        if (n < 0) return std::nullopt;  // the line failed for good: no attempt can bring a byte
        DelayMs(PAUSE_MS);
    }
    return std::nullopt;
}

uint16_t ReadByte(SerialLink& link, uint16_t retries) {
    return ReceiveByte(link, retries).value_or(0);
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
    SendCommand(link, CMD_VERSION);
    WriteByte(link, ACK);
    major = static_cast<uint8_t>(ReadByte(link, 10));
    WriteByte(link, ACK);
    minor = static_cast<uint8_t>(ReadByte(link, 10));
    WriteByte(link, ESC);
}

#include "link/protocol.h"

#include "catalogue/fuse_buffer.h"
#include "link/serial_port.h"
#include "platform/system/serial.h"

namespace {

// The attention's answer is awaited as a count of reads that never wait, not as a time.
constexpr long ATTENTION_POLLS = 200000;
constexpr uint16_t PAUSE_MS = 2;

bool WriteOne(uint8_t value) {
    return WriteComm(portHandle, &value, 1) == 1;
}

}  // namespace

uint16_t SendCommand(uint8_t command) {
    if (portHandle < 0) return 1;
    const uint8_t attention[2] = {'A', 'T'};
    WriteComm(portHandle, attention, 2);
    // A byte already waiting from earlier counts as the answer.
    // A line that failed for good (the device is gone) has no answer to wait for.
    uint8_t answer = 0;
    long poll = 0;
    for (int n; (n = ReadComm(portHandle, &answer, 1)) != 1;)
        if (n < 0 || ++poll >= ATTENTION_POLLS) return 2;
    if (answer != CR) return 2;
    return WriteOne(command) ? 0 : 3;
}

int WriteByte(uint8_t value) {
    if (portHandle < 0) return 0;
    return WriteOne(value) ? 1 : 0;
}

uint16_t ReadByte(uint16_t retries) {
    if (portHandle < 0) return 0;
    // The answer to the byte just written is due within one round trip (a character each way):
    // the first attempt waits that long, plus a millisecond for the other side to be scheduled,
    // and takes the byte the moment it comes. Later attempts only look, so a silent line costs
    // little more than the pauses between attempts.
    const int dueUs = 2 * CommCharTimeUs(portHandle) + 1000;
    for (uint32_t attempt = 0; attempt <= retries; ++attempt) {
        if (attempt == 0) WaitCommInput(portHandle, dueUs);
        uint8_t value = 0;
        int n = ReadComm(portHandle, &value, 1);
        if (n == 1) return value;
        if (n < 0) return 0;  // the line failed for good: no attempt can bring a byte
        DelayMs(PAUSE_MS);
    }
    return 0;
}

// The parameter byte goes out even when the attention got no answer.
void SelectDevice() {
    SendCommand(CMD_SELECT);
    WriteByte(static_cast<uint8_t>(fuseGeometry.deviceCode));
}

void SetPassIndicator(bool on) {
    SendCommand(CMD_INDICATOR);
    WriteByte(on ? 1 : 0);
}

void QueryDriverVersion(uint8_t& major, uint8_t& minor) {
    SendCommand(CMD_VERSION);
    WriteByte(ACK);
    major = static_cast<uint8_t>(ReadByte(10));
    WriteByte(ACK);
    minor = static_cast<uint8_t>(ReadByte(10));
    WriteByte(ESC);
}

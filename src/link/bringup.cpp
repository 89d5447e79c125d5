#include "link/bringup.h"

#include "catalogue/catalogue.h"
#include "link/protocol.h"
#include "link/serial_port.h"

namespace {

// Line values per baud index: the first setting of a bring-up takes the first column, every
// later one the second. 0xFF20 and 0xFF1F both run the line at 57600.
constexpr uint16_t FIRST_SETTING[baudCount] = {0xFF20, 28800, 0xFF18, 0xFF16};
constexpr uint16_t LATER_SETTING[baudCount] = {0xFF1F, 28800, 0xFF18, 0xFF16};

enum class Probe { Answered, Silent, Failed };

Probe ProbeLine(int16_t index, const uint16_t* column) {
    // An index outside the table leaves the line rate as it is but still probes.
    if (index >= 0 && index < baudCount && SetLine(column[index]) == 0) return Probe::Failed;
    DelayMs(10);
    if (FlushPort() == 1) return Probe::Failed;
    DelayMs(10);
    return SendCommand(CMD_PING) == 0 ? Probe::Answered : Probe::Silent;
}

Probe SwitchToConfiguredRate() {
    if (SendCommand(CMD_BAUD) != 0) return Probe::Failed;
    DelayMs(100);
    int16_t index = linkSettings.baudIndex;
    WriteByte(static_cast<uint8_t>(index >= 0 && index < baudCount ? 8 >> index : 0));
    DelayMs(10);
    return ProbeLine(index, LATER_SETTING);
}

}  // namespace

uint16_t BringUpLink(int16_t firstIndex) {
    if (portHandle < 0) return 1;
    Probe probe = ProbeLine(firstIndex, FIRST_SETTING);
    if (probe == Probe::Failed) return 1;
    if (probe == Probe::Answered) {
        probe = SwitchToConfiguredRate();
        if (probe == Probe::Failed) return 1;
        if (probe == Probe::Answered) return 0;
    }
    // Scan from the slowest rate; when nobody answers, the switch is still tried at 57600.
    for (int16_t index = baudCount - 1; index >= 0; --index) {
        probe = ProbeLine(index, LATER_SETTING);
        if (probe == Probe::Failed) return 1;
        if (probe == Probe::Answered) break;
    }
    return SwitchToConfiguredRate() == Probe::Answered ? 0 : 1;
}

uint16_t IdentifyProgrammer() {
    SendCommand(CMD_IDENTIFY);
    for (int p = 0; p < IDENTIFICATION_LENGTH; ++p) {
        WriteByte(ACK);
        // A missing character reads as 0 and so differs.
        if (ReadByte(15) != static_cast<uint8_t>(identificationText[p])) {
            WriteByte(ESC);
            return 1;
        }
    }
    WriteByte(ESC);
    return 0;
}

uint16_t ConnectProgrammer(int16_t firstIndex) {
    return BringUpLink(firstIndex) == 0 ? IdentifyProgrammer() : 1;
}

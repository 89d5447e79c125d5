#include "link/bringup.h"

#include "link/protocol.h"
#include "link/serial_port.h"
#include "platform/system/line_rate.h"

namespace {

// Line values per baud index: the first setting of a bring-up takes the first column, every
// later one the second.
constexpr uint16_t FIRST_SETTING[baudCount] = {CBR_57600_FIRST, 28800, CBR_19200, CBR_9600};
constexpr uint16_t LATER_SETTING[baudCount] = {CBR_57600, 28800, CBR_19200, CBR_9600};

enum class Probe { Answered, Silent, Failed };

Probe ProbeLine(SerialLink& link, int16_t index, const uint16_t* column) {
    // An index outside the table leaves the line rate as it is but still probes.
    if (index >= 0 && index < baudCount && SetLine(link, column[index]) == 0) return Probe::Failed;
    DelayMs(10);
    if (FlushPort(link) == 1) return Probe::Failed;
    DelayMs(10);
    return SendCommand(link, CMD_PING) == COMMAND_SENT ? Probe::Answered : Probe::Silent;
}

Probe SwitchToConfiguredRate(SerialLink& link, const LinkSettings& settings) {
    if (SendCommand(link, CMD_BAUD) != COMMAND_SENT) return Probe::Failed;
    DelayMs(100);
    int16_t index = settings.baudIndex;
    WriteByte(link, static_cast<uint8_t>(index >= 0 && index < baudCount ? 8 >> index : 0));
    DelayMs(10);
    return ProbeLine(link, index, LATER_SETTING);
}

}  // namespace

uint16_t BringUpLink(SerialLink& link, const LinkSettings& settings, int16_t firstIndex) {
    if (!link.IsOpen()) return LINK_DOWN;
    Probe probe = ProbeLine(link, firstIndex, FIRST_SETTING);
    if (probe == Probe::Failed) return LINK_DOWN;
    if (probe == Probe::Answered) {
        probe = SwitchToConfiguredRate(link, settings);
        if (probe == Probe::Failed) return LINK_DOWN;
        if (probe == Probe::Answered) return LINK_UP;
    }
    // Scan from the slowest rate; when nobody answers, the switch is still tried at 57600.
    for (int16_t index = baudCount - 1; index >= 0; --index) {
        probe = ProbeLine(link, index, LATER_SETTING);
        if (probe == Probe::Failed) return LINK_DOWN;
        if (probe == Probe::Answered) break;
    }
    return SwitchToConfiguredRate(link, settings) == Probe::Answered ? LINK_UP : LINK_DOWN;
}

uint16_t IdentifyProgrammer(SerialLink& link) {
    SendCommand(link, CMD_IDENTIFY);
    for (int p = 0; p < IDENTIFICATION_LENGTH; ++p) {
        WriteByte(link, ACK);
        // A missing character reads as 0 and so differs.
        if (ReadByte(link, 15) != static_cast<uint8_t>(identificationText[p])) {
            WriteByte(link, ESC);
            return LINK_DOWN;
        }
    }
    WriteByte(link, ESC);
    return LINK_UP;
}

uint16_t ConnectProgrammer(SerialLink& link, const LinkSettings& settings, int16_t firstIndex) {
    return BringUpLink(link, settings, firstIndex) == LINK_UP ? IdentifyProgrammer(link)
                                                              : LINK_DOWN;
}

/*
 * Carries a programmer session over one SerialLink from bring-up to close. Both public openers go
 * through OpenSessionAt, which boils the link's state and the bring-up report down to one
 * ConnectFault. ConnectFailureText turns that value into a sentence and needs the same link again
 * when the port did not open. EndSession comes last, since it stops the link watching the
 * interrupt and closes the port.
 */
#include "operations/session.h"

#include <cstdio>

#include "link/port_diagnosis.h"
#include "link/protocol.h"
#include "link/serial_port.h"

namespace {

// An index outside baudRates gives "its rate", so the table is not read out of bounds and the
// sentence around it still reads.
std::string RateText(int16_t index) {
    return index >= 0 && index < baudCount ? std::to_string(baudRates[index]) + " baud"
                                           : "its rate";
}

ConnectResult OpenSessionAt(SerialLink& link, const std::string& devicePath,
                            const LinkSettings& settings, int16_t firstIndex, bool identify) {
    ConnectResult result;
    result.configuredRate = settings.baudIndex;
    // A link that is already open is used as it stands, and devicePath is then ignored.
    if (!link.IsOpen() && !OpenPort(link, devicePath)) {
        result.fault = ConnectFault::NotOpened;
        return result;
    }
    const uint16_t rc = identify ? ConnectProgrammer(link, settings, firstIndex, &result.bringUp)
                                 : BringUpLink(link, settings, firstIndex, &result.bringUp);
    // The order matters: an interrupt or a lost line can also leave the report without an answer,
    // so both are tested before it. An interrupt outranks even LINK_UP. For example, answeredAt 2
    // without atConfiguredRate gives RateNotTaken, and with it NotIdentified.
    if (link.Interrupted())
        result.fault = ConnectFault::Interrupted;
    else if (rc == LINK_UP)
        result.fault = ConnectFault::None;
    else if (link.LineLost())
        result.fault = ConnectFault::LineLost;
    else if (result.bringUp.answeredAt < 0)
        result.fault = ConnectFault::NoAnswer;
    else if (!result.bringUp.atConfiguredRate)
        result.fault = ConnectFault::RateNotTaken;
    else
        result.fault = ConnectFault::NotIdentified;
    return result;
}

}  // namespace

ConnectResult OpenSession(SerialLink& link, const std::string& devicePath,
                          const LinkSettings& settings, bool identify) {
    return OpenSessionAt(link, devicePath, settings, settings.baudIndex, identify);
}

ConnectResult OpenSessionFrom(SerialLink& link, const std::string& devicePath,
                              const LinkSettings& settings, int16_t firstIndex) {
    return OpenSessionAt(link, devicePath, settings, firstIndex, true);
}

bool ReconnectProgrammer(SerialLink& link, const LinkSettings& settings) {
    if (!link.Usable()) return false;
    if (!WriteByte(link, ESC)) return false;
    // Bytes still on their way get time to arrive, so that the flush discards them and bring-up
    // does not take them for answers.
    DelayMs(10);
    FlushPort(link);
    return ConnectProgrammer(link, settings, settings.baudIndex) == LINK_UP;
}

void EndSession(SerialLink& link) {
    // The waits of the ending must work, also after a signal that came between exchanges (at the
    // operator's prompt), which is still pending: this link no longer watches the interrupt.
    link.interruptFd = -1;
    if (link.Interrupted()) {
        link.ClearInterrupt();
        if (WriteByte(link, ESC)) {
            DelayMs(10);
            FlushPort(link);
        }
    }
    if (link.IsOpen() && !link.LineLost()) {
        SendCommand(link, CMD_SHUTDOWN);
        // The command gets time to go out before the port closes.
        DelayMs(10);
    }
    ClosePort(link);
}

std::string ConnectFailureText(const ConnectResult& result, const SerialLink& link,
                               const std::string& port) {
    switch (result.fault) {
        case ConnectFault::None:
            return "";
        case ConnectFault::NotOpened:
            return "cannot open " + port + ": " + OpenFailureText(DiagnoseOpenFailure(link));
        case ConnectFault::LineLost:
            return "the programmer on " + port + " was disconnected; reconnect it";
        case ConnectFault::NoAnswer:
            return "the programmer on " + port +
                   " did not answer at any rate; check that it is connected and switched on";
        case ConnectFault::RateNotTaken:
            return "the programmer on " + port + " answered at " +
                   RateText(result.bringUp.answeredAt) + " but not at " +
                   RateText(result.configuredRate) +
                   " after the rate command: it cannot take that rate, or it missed the "
                   "command; try again, or another rate with -b";
        case ConnectFault::NotIdentified:
            return "the device on " + port +
                   " answers but did not identify itself as the programmer";
        case ConnectFault::Interrupted:
            return "interrupted";
    }
    // Reached only by a value outside the enum, as each enumerator returns above.
    return "";
}

std::string DriverVersionText(uint8_t major, uint8_t minor) {
    char text[16];
    // The minor number is padded to two digits: 2 and 5 give "V2.05". The longest text,
    // "V255.255", fits the buffer.
    std::snprintf(text, sizeof text, "V%d.%02d", major, minor);
    return text;
}

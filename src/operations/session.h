// A session with one programmer: its port opened, the link brought up (the rate agreed, the
// programmer identified), and at its end the programmer told and the port's line settings given
// back. What went wrong on the way comes back as a value, with the one sentence that says it, for
// every command and every port of a production run.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/catalogue.h"
#include "link/bringup.h"

class SerialLink;

// Why a programmer could not be brought up.
enum class ConnectFault : uint8_t {
    None,
    NotOpened,      // the port did not open (the link keeps the system's reason)
    LineLost,       // the device went away during bring-up
    NoAnswer,       // nothing answered at any rate
    RateNotTaken,   // it answered, but not at the configured rate after the rate command
    NotIdentified,  // it answered but did not identify itself as the programmer
    Interrupted,    // the user's interrupt ended it
};

struct ConnectResult {
    ConnectFault fault = ConnectFault::None;
    BringUpReport bringUp;
    int16_t configuredRate = 0;  // the baud index it was to be switched to
    bool Up() const { return fault == ConnectFault::None; }
};

// Opens `devicePath` on `link` (when it is not open) and brings the programmer up at
// settings.baudIndex; with `identify` false only the rate agreement.
ConnectResult OpenSession(SerialLink& link, const std::string& devicePath,
                          const LinkSettings& settings, bool identify = true);
// The same, but the programmer is looked for from the rate at `firstIndex` (the rate it was last
// switched to, when the user has just chosen another) before it is switched to settings.baudIndex.
ConnectResult OpenSessionFrom(SerialLink& link, const std::string& devicePath,
                              const LinkSettings& settings, int16_t firstIndex);
// Brings the programmer up again on the open port after a transfer broke off: whatever transfer
// it may still be in is closed first. True when it answered and identified itself.
bool ReconnectProgrammer(SerialLink& link, const LinkSettings& settings);
// Ends the session as the desktop's shutdown does: a transfer the user's interrupt cut short is
// closed (what the programmer still sends for it let come and thrown away), the programmer told
// of the end (unless its line is lost), the port closed with its line settings given back. The
// interrupt must have been taken by its owner: the link stops watching it here.
void EndSession(SerialLink& link);

// What went wrong, for a message: "the programmer on COM2 (/dev/ttyS1) did not answer at any
// rate; check that it is connected and switched on". `port` names the port as messages do; a port
// that did not open is explained from the link (no such device, busy and by whom, no permission).
std::string ConnectFailureText(const ConnectResult& result, const SerialLink& link,
                               const std::string& port);

// The driver version the programmer reported, as every face shows it: "V2.40".
std::string DriverVersionText(uint8_t major, uint8_t minor);

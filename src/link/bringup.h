// Finding the programmer's rate, switching it to the configured one, and checking its identity.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"

class SerialLink;

// Results of the bring-up: 0 the programmer is there, 1 it is not.
constexpr uint16_t LINK_UP = 0;
constexpr uint16_t LINK_DOWN = 1;

// What a bring-up found, for messages that say what went wrong.
struct BringUpReport {
    int16_t answeredAt = -1;        // the last baud index the programmer answered at; -1: none
    bool atConfiguredRate = false;  // it answered at the configured rate after the switch
    bool identified = false;        // it sent the whole identification text
};

// How often the rates are scanned before the programmer is given up: a programmer busy for up to
// the late-byte grace (OWED_BYTE_LIMIT_NS) at any moment of the search costs only time. With
// nobody on the line a bring-up takes ten attention waits of half a second: the probe at
// `firstIndex`, two scans of the four rates, and the rate command's attention at 57600.
constexpr int BRING_UP_SCANS = 2;

// LINK_UP when the programmer answers at the configured rate (settings.baudIndex) after being
// looked for first at `firstIndex`.
uint16_t BringUpLink(SerialLink& link, const LinkSettings& settings, int16_t firstIndex,
                     BringUpReport* report = nullptr);
// LINK_UP when all 11 characters of identificationText came back in order.
uint16_t IdentifyProgrammer(SerialLink& link);
// BringUpLink, then IdentifyProgrammer: LINK_UP when the programmer is there and identified. A
// programmer that goes quiet during the identification (leaves the command's attention or a
// character unanswered; not one that sends a wrong character) is brought up once more at the
// configured rate and asked again.
uint16_t ConnectProgrammer(SerialLink& link, const LinkSettings& settings, int16_t firstIndex,
                           BringUpReport* report = nullptr);

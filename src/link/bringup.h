// Finding the programmer's rate, switching it to the configured one, and checking its identity.
#pragma once

#include <cstdint>

// 0 when the programmer answers at the configured rate (linkSettings.baudIndex), else 1.
uint16_t BringUpLink(int16_t firstIndex);
// 0 when all 11 characters of identificationText came back in order, else 1.
uint16_t IdentifyProgrammer();
// BringUpLink, then IdentifyProgrammer: 0 when the programmer is there and identified.
uint16_t ConnectProgrammer(int16_t firstIndex);

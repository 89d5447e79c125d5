// The chip operations as exchanges of the programmer protocol over the fuse buffers.
// Results: 0 success, 1 link failure, 2 device failure (the fuse at fault painted last).
#pragma once

#include <cstdint>

#include "operations/counter_field.h"

// Reads every fuse into `target`. Into FuseBuffer the read goes through a scratch map and a read
// that missed any fuse byte is a link failure that leaves FuseBuffer as it was.
uint16_t ReadDevice(uint8_t* target, uint16_t byteRetries, CounterField& counter);
uint16_t BlankCheckDevice(CounterField& counter);
uint16_t ProgramDevice(CounterField& counter);
uint16_t VerifyDevice(CounterField& counter);

constexpr uint16_t READ_RETRIES_WORKING = 85;   // reads into FuseBuffer
constexpr uint16_t READ_RETRIES_READBACK = 55;  // reads into ReadBackBuffer

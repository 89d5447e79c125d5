// The chip operations as exchanges of the programmer protocol over a link and a fuse map, with
// their progress painted into a counter field.
#pragma once

#include <cstdint>

#include "operations/counter_field.h"

class SerialLink;
struct FuseMap;

// Results of the chip operations.
enum OperationResult : uint16_t {
    OPERATION_OK = 0,
    LINK_FAILURE = 1,    // the programmer did not answer or acknowledge
    DEVICE_FAILURE = 2,  // the chip differs (the fuse at fault painted last)
};

// Which buffer of the map a read fills.
enum class ReadInto { FuseBuffer, ReadBackBuffer };

// Reads every fuse. A fuse byte (or, programming, an acknowledgement) that has not come within its
// retries is waited for up to LATE_BYTE_GRACE_NS more, without asking for the next one; when it
// still has not come the programmer is gone: the transfer is closed with ESC, the counter field
// keeps the fuse last asked for and hears that it was not answered, and the operation is a link
// failure, never a chip that differs. Into FuseBuffer the read goes through a scratch map, so a
// read that failed leaves FuseBuffer as it was.
uint16_t ReadDevice(SerialLink& link, FuseMap& map, ReadInto target, uint16_t byteRetries,
                    CounterField& counter);
uint16_t BlankCheckDevice(SerialLink& link, FuseMap& map, CounterField& counter);
uint16_t ProgramDevice(SerialLink& link, const FuseMap& map, CounterField& counter);
uint16_t VerifyDevice(SerialLink& link, FuseMap& map, CounterField& counter);

constexpr uint16_t READ_RETRIES_WORKING = 85;   // reads into FuseBuffer
constexpr uint16_t READ_RETRIES_READBACK = 55;  // reads into ReadBackBuffer

// The chip operations as exchanges of the programmer protocol over a link and a fuse map, with
// their progress painted into a counter field and what they found given back as an outcome.
#pragma once

#include <cstdint>
#include <vector>

#include "operations/chip_differences.h"
#include "operations/counter_field.h"

class SerialLink;
struct FuseMap;

// Results of the chip operations.
enum OperationResult : uint16_t {
    OPERATION_OK = 0,
    LINK_FAILURE = 1,    // the programmer did not answer or acknowledge
    DEVICE_FAILURE = 2,  // the chip differs (the fuse at fault painted last)
};

// Why an operation failed on the link's side.
enum class LinkFault : uint8_t {
    None,
    NoPort,       // no port is open
    NotTaken,     // the programmer did not answer the attention, or did not take the command
    NoAnswer,     // it stopped answering in the middle of a transfer
    Refused,      // it did not acknowledge a byte while programming
    LineLost,     // the line hung up (the programmer or its adaptor was unplugged)
    Interrupted,  // the user's interrupt ended the exchange
};

// What an operation came to.
struct Outcome {
    uint16_t result = OPERATION_OK;
    LinkFault fault = LinkFault::None;  // with LINK_FAILURE
    // A blank check or verify that found the chip differing: the fuse painted into the counter
    // field, and every fuse where the chip differs from what it should hold, in the order the
    // operation compares them.
    int fuseAtFault = -1;
    std::vector<FuseDifference> differences;
    // The fuse whose byte (or, programming, whose acknowledgement) the programmer never sent;
    // -1 when it answered for every one it was asked for.
    int unanswered = -1;
    // Programming: the first transfer position not acknowledged and the fuse it carried (-1 for a
    // position of a pass that carries none).
    int refusedPosition = -1;
    int refusedFuse = -1;
    // A data byte of a program transfer was written to the programmer for the chip: never by a
    // read, a blank check or a verify, nor by a program that failed before its first data byte
    // (its attention, its command, the acknowledgement of the command).
    bool dataSent = false;

    bool Ok() const { return result == OPERATION_OK; }
};

// Which buffer of the map a read fills.
enum class ReadInto { FuseBuffer, ReadBackBuffer };

// Reads every fuse. A fuse byte (or, programming, an acknowledgement) that has not come within its
// retries is waited for until OWED_BYTE_LIMIT_NS after it was asked for, without asking for the
// next one; when it still has not come the programmer is gone: the transfer is
// closed with ESC, the counter field keeps the fuse last asked for, and the operation is a link
// failure, never a chip that differs. The byte that closes a transfer is waited for in full until
// the programmer is seen to leave it out; on that link it is not waited for again.
// Into FuseBuffer the read goes through a scratch map, so a read that failed leaves FuseBuffer as
// it was.
Outcome ReadDevice(SerialLink& link, FuseMap& map, ReadInto target, uint16_t byteRetries,
                   CounterField& counter);
Outcome BlankCheckDevice(SerialLink& link, FuseMap& map, CounterField& counter);
Outcome ProgramDevice(SerialLink& link, const FuseMap& map, CounterField& counter);
Outcome VerifyDevice(SerialLink& link, FuseMap& map, CounterField& counter);

constexpr uint16_t READ_RETRIES_WORKING = 85;   // reads into FuseBuffer
constexpr uint16_t READ_RETRIES_READBACK = 55;  // reads into ReadBackBuffer

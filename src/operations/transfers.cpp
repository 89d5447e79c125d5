#include "operations/transfers.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "catalogue/layout.h"
#include "link/protocol.h"
#include "link/serial_port.h"

namespace {

constexpr uint16_t COMMAND_ANSWER_RETRIES = 511;  // the ACK that answers R and P
constexpr uint16_t FUSE_ACK_RETRIES = 645;        // the ACK after each fuse sent
constexpr uint16_t CLOSING_BYTE_RETRIES = 1365;   // the byte that closes a transfer

// Why the link let an exchange down: what the link knows of itself, else `otherwise`.
LinkFault FaultOf(const SerialLink& link, LinkFault otherwise) {
    if (link.Interrupted()) return LinkFault::Interrupted;
    if (link.LineLost()) return LinkFault::LineLost;
    if (!link.IsOpen()) return LinkFault::NoPort;
    return otherwise;
}

Outcome LinkFailure(const SerialLink& link, LinkFault otherwise) {
    Outcome outcome;
    outcome.result = LINK_FAILURE;
    outcome.fault = FaultOf(link, otherwise);
    return outcome;
}

// Select, the command, and the programmer's ACK to it (awaited with the late-byte grace once it
// took the command). Empty when the transfer began, else why not.
std::optional<Outcome> BeginTransfer(SerialLink& link, const FuseMap& map, uint8_t command) {
    SelectDevice(link, map.fuseGeometry.deviceCode);
    if (SendCommand(link, command) != COMMAND_SENT) return LinkFailure(link, LinkFault::NotTaken);
    std::optional<uint8_t> answer = AwaitByte(link, COMMAND_ANSWER_RETRIES);
    if (answer == ACK) return std::nullopt;
    ReportUnexpected(link, std::string("the answer to ") + static_cast<char>(command), ACK, answer);
    return LinkFailure(link, LinkFault::NotTaken);
}

// A programmer that owes a byte and has not sent it within its retries and the late-byte grace is
// gone: the transfer is closed, and what it may still send for it is let come and thrown away, so
// that it answers no later question. Its closing byte is not awaited.
Outcome AbandonTransfer(SerialLink& link, int fuse) {
    Outcome outcome = LinkFailure(link, LinkFault::NoAnswer);
    outcome.unanswered = fuse;
    if (WriteByte(link, ESC)) {
        PauseMs(link, 10);
        FlushPort(link);
    }
    return outcome;
}

// The byte that closes a transfer is awaited and its value ignored. A programmer seen to end a
// transfer without it is not waited for again on this link: only a closing byte that comes at
// once is taken then (and one that does is awaited in full again from then on).
void AwaitClosingByte(SerialLink& link, const char* transfer) {
    if (link.ClosingByteMissing()) {
        if (ReceiveByte(link, 0)) link.MarkClosingByteMissing(false);
        return;
    }
    const std::optional<uint8_t> closing = ReceiveByte(link, CLOSING_BYTE_RETRIES);
    if (closing || !link.Usable()) return;
    link.MarkClosingByteMissing(true);
    ReportUnexpected(link,
                     std::string("the byte that closes the ") + transfer +
                         " (not waited for again on this link)",
                     ANY_BYTE, closing);
}

// The read exchange into `target`. `noZeroByte` says whether every fuse held a byte other than 0
// (a 0 byte can be no fuse of a working map).
Outcome ReadExchange(SerialLink& link, const FuseMap& map, uint8_t* target, uint16_t byteRetries,
                     CounterField& counter, bool& noZeroByte) {
    noZeroByte = true;
    if (std::optional<Outcome> failed = BeginTransfer(link, map, CMD_READ)) return *failed;
    PaintCount(counter, 0);
    const uint16_t total = static_cast<uint16_t>(map.fuseGeometry.totalFuses);
    for (uint16_t n = 0; n < total; ++n) {
        WriteByte(link, ACK);
        PaintCount(counter, n);
        std::optional<uint8_t> value = AwaitByte(link, byteRetries);
        if (!value) {
            ReportUnexpected(link, "fuse " + FuseNumberText(n), ANY_BYTE, value);
            return AbandonTransfer(link, n);
        }
        if (*value == 0) noZeroByte = false;
        target[n] = *value;
    }
    WriteByte(link, ESC);
    PaintCount(counter, total);
    AwaitClosingByte(link, "read");
    return {};
}

// The first fuse of `region` where `chip` differs from `expected` (or from '0' without one) is
// painted and makes a device failure with every difference.
Outcome Compare(const std::vector<uint16_t>& region, const uint8_t* chip, const uint8_t* expected,
                CounterField& counter, std::vector<FuseDifference> (*differences)(const FuseMap&),
                const FuseMap& map) {
    Outcome outcome;
    for (uint16_t n : region) {
        if (chip[n] == (expected ? expected[n] : FUSE_0)) continue;
        PaintCount(counter, n);
        outcome.result = DEVICE_FAILURE;
        outcome.fuseAtFault = n;
        outcome.differences = differences(map);
        break;
    }
    return outcome;
}

}  // namespace

Outcome ReadDevice(SerialLink& link, FuseMap& map, ReadInto target, uint16_t byteRetries,
                   CounterField& counter) {
    bool noZeroByte = true;
    if (target == ReadInto::ReadBackBuffer)
        return ReadExchange(link, map, map.ReadBackBuffer.data(), byteRetries, counter, noZeroByte);
    // The working map is only replaced by a chip read in full: a transfer broken off would
    // otherwise leave part of the user's map replaced.
    std::vector<uint8_t> scratch(BUFFER_SIZE);
    Outcome outcome = ReadExchange(link, map, scratch.data(), byteRetries, counter, noZeroByte);
    if (!outcome.Ok()) return outcome;
    if (!noZeroByte) return LinkFailure(link, LinkFault::NoAnswer);
    std::memcpy(map.FuseBuffer.data(), scratch.data(),
                static_cast<uint16_t>(map.fuseGeometry.totalFuses));
    return outcome;
}

Outcome BlankCheckDevice(SerialLink& link, FuseMap& map, CounterField& counter) {
    bool noZeroByte = true;
    Outcome outcome = ReadExchange(link, map, map.ReadBackBuffer.data(), READ_RETRIES_READBACK,
                                   counter, noZeroByte);
    // A read broken off says nothing about the chip.
    if (!outcome.Ok()) return outcome;
    return Compare(BlankCheckRegion(*map.type), map.ReadBackBuffer.data(), nullptr, counter,
                   BlankDifferences, map);
}

Outcome ProgramDevice(SerialLink& link, const FuseMap& map, CounterField& counter) {
    if (std::optional<Outcome> failed = BeginTransfer(link, map, CMD_PROGRAM)) return *failed;
    const uint8_t* FuseBuffer = map.FuseBuffer.data();
    const std::vector<ProgramPosition> positions = ProgramPositions(*map.type);
    Outcome outcome;
    PaintCount(counter, 0);
    // The counter shows the fuse last sent from the map; a '0' of a pass leaves it as it is.
    uint16_t progressValue = 0;
    int droppedUnit = -1;
    for (size_t i = 0; i < positions.size(); ++i) {
        const ProgramPosition& p = positions[i];
        // A byte that is not acknowledged drops the rest of its unit: an array row or a pass.
        if (p.unit == droppedUnit) continue;
        const uint8_t value = p.fuse >= 0 ? FuseBuffer[p.fuse] : FUSE_0;
        if (p.fuse >= 0) progressValue = static_cast<uint16_t>(p.fuse);
        if (WriteByte(link, value)) outcome.dataSent = true;
        PaintCount(counter, progressValue);
        std::optional<uint8_t> answer = AwaitByte(link, FUSE_ACK_RETRIES);
        if (answer == ACK) continue;
        ReportUnexpected(link,
                         "the acknowledgement of position " + std::to_string(i) +
                             (p.fuse >= 0 ? " (fuse " + FuseNumberText(p.fuse) + ")" : ""),
                         ACK, answer);
        if (!answer) {
            Outcome gone = AbandonTransfer(link, progressValue);
            gone.dataSent = outcome.dataSent;
            gone.refusedPosition = outcome.refusedPosition;
            gone.refusedFuse = outcome.refusedFuse;
            return gone;
        }
        if (outcome.refusedPosition < 0) {
            outcome.refusedPosition = static_cast<int>(i);
            outcome.refusedFuse = p.fuse;
        }
        droppedUnit = p.unit;
    }

    const bool refused = outcome.refusedPosition >= 0;
    if (!refused) {
        WriteByte(link, ESC);  // only after a transfer in which every byte was acknowledged
        progressValue = static_cast<uint16_t>(map.fuseGeometry.totalFuses);
    }
    PaintCount(counter, progressValue);
    AwaitClosingByte(link, "program transfer");
    if (refused) {
        outcome.result = LINK_FAILURE;
        outcome.fault = FaultOf(link, LinkFault::Refused);
    }
    return outcome;
}

Outcome VerifyDevice(SerialLink& link, FuseMap& map, CounterField& counter) {
    bool noZeroByte = true;
    Outcome outcome = ReadExchange(link, map, map.ReadBackBuffer.data(), READ_RETRIES_READBACK,
                                   counter, noZeroByte);
    if (!outcome.Ok()) return outcome;
    ApplyFixedFusesReadBack(map);
    return Compare(VerifyRegion(*map.type), map.ReadBackBuffer.data(), map.FuseBuffer.data(),
                   counter, VerifyDifferences, map);
}

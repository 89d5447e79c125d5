#include "operations/transfers.h"

#include <cstring>
#include <optional>
#include <vector>

#include "catalogue/fixed_fuses.h"
#include "catalogue/fuse_map.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "operations/chip_differences.h"

namespace {

constexpr uint16_t COMMAND_ANSWER_RETRIES = 511;  // the ACK that answers R and P
constexpr uint16_t FUSE_ACK_RETRIES = 645;        // the ACK after each fuse sent
constexpr uint16_t CLOSING_BYTE_RETRIES = 1365;   // the byte that closes a transfer

constexpr int16_t CODE_PASSES = 28;  // the device code whose extra fuses go in six passes
constexpr int PASS_COUNT = 6;
constexpr int PASS_LENGTH = 80;
constexpr int BLOCK_FUSES = 76;  // extra fuses per block; the four after each block are fixed

// A programmer that owes a byte and has not sent it within its retries and the late-byte grace is
// gone: the transfer is closed, and what it may still send for it is let come and thrown away, so
// that it answers no later question. Its closing byte is not awaited.
uint16_t AbandonTransfer(SerialLink& link, CounterField& counter, unsigned n) {
    counter.NoAnswer(n);
    if (WriteByte(link, ESC)) {
        PauseMs(link, 10);
        FlushPort(link);
    }
    return LINK_FAILURE;
}

// The read exchange into `target`. A fuse byte that never comes ends it as a link failure, the
// counter showing the fuse last asked for; `noZeroByte` says whether every fuse held a byte other
// than 0 (a 0 byte can be no fuse of a working map).
uint16_t ReadExchange(SerialLink& link, const FuseGeometry& g, uint8_t* target,
                      uint16_t byteRetries, CounterField& counter, bool& noZeroByte) {
    noZeroByte = true;
    SelectDevice(link, g.deviceCode);
    if (SendCommand(link, CMD_READ) != COMMAND_SENT) return LINK_FAILURE;
    if (AwaitByte(link, COMMAND_ANSWER_RETRIES) != ACK) return LINK_FAILURE;
    PaintCount(counter, 0);
    const uint16_t total = static_cast<uint16_t>(g.totalFuses);
    for (uint16_t n = 0; n < total; ++n) {
        WriteByte(link, ACK);
        PaintCount(counter, n);
        std::optional<uint8_t> value = AwaitByte(link, byteRetries);
        if (!value) return AbandonTransfer(link, counter, n);
        if (*value == 0) noZeroByte = false;
        target[n] = *value;
    }
    WriteByte(link, ESC);
    PaintCount(counter, total);
    ReceiveByte(link, CLOSING_BYTE_RETRIES);  // awaited and ignored
    return OPERATION_OK;
}

uint16_t Report(CounterField& counter, unsigned n) {
    PaintCount(counter, n);
    return DEVICE_FAILURE;
}

// A program transfer in progress: the fuse it is at is what the counter shows.
struct ProgramTransfer {
    SerialLink& link;
    CounterField& counter;
    uint16_t progressValue = 0;

    bool gone = false;  // the programmer stopped answering: the transfer was abandoned

    // Sends one fuse byte: true when the programmer acknowledged it.
    bool SendFuseByte(uint8_t value) {
        WriteByte(link, value);
        PaintCount(counter, progressValue);
        std::optional<uint8_t> answer = AwaitByte(link, FUSE_ACK_RETRIES);
        if (!answer) {
            AbandonTransfer(link, counter, progressValue);
            gone = true;
        }
        return answer == ACK;
    }
};

}  // namespace

uint16_t ReadDevice(SerialLink& link, FuseMap& map, ReadInto target, uint16_t byteRetries,
                    CounterField& counter) {
    const FuseGeometry& g = map.fuseGeometry;
    bool noZeroByte = true;
    if (target == ReadInto::ReadBackBuffer)
        return ReadExchange(link, g, map.ReadBackBuffer.data(), byteRetries, counter, noZeroByte);
    // The working map is only replaced by a chip read in full: a transfer broken off would
    // otherwise leave part of the user's map replaced.
    std::vector<uint8_t> scratch(BUFFER_SIZE);
    uint16_t result = ReadExchange(link, g, scratch.data(), byteRetries, counter, noZeroByte);
    if (result != OPERATION_OK) return result;
    if (!noZeroByte) return LINK_FAILURE;
    std::memcpy(map.FuseBuffer.data(), scratch.data(), static_cast<uint16_t>(g.totalFuses));
    return OPERATION_OK;
}

namespace {

// The blank check's regions of the read-back copy: the first fuse that is not intact is painted
// and makes a device failure.
uint16_t CompareBlank(const FuseMap& map, CounterField& counter) {
    const uint8_t* chip = map.ReadBackBuffer.data();
    for (uint16_t n : BlankCheckRegion(map.fuseGeometry))
        if (chip[n] != FUSE_0) return Report(counter, n);
    return OPERATION_OK;
}

}  // namespace

uint16_t BlankCheckDevice(SerialLink& link, FuseMap& map, CounterField& counter) {
    bool noZeroByte = true;
    uint16_t result = ReadExchange(link, map.fuseGeometry, map.ReadBackBuffer.data(),
                                   READ_RETRIES_READBACK, counter, noZeroByte);
    // A read broken off says nothing about the chip.
    if (result != OPERATION_OK) return result;
    return CompareBlank(map, counter);
}

uint16_t ProgramDevice(SerialLink& link, const FuseMap& map, CounterField& counter) {
    const FuseGeometry& g = map.fuseGeometry;
    const uint8_t* FuseBuffer = map.FuseBuffer.data();
    SelectDevice(link, g.deviceCode);
    if (SendCommand(link, CMD_PROGRAM) != COMMAND_SENT) return LINK_FAILURE;
    if (AwaitByte(link, COMMAND_ANSWER_RETRIES) != ACK) return LINK_FAILURE;
    ProgramTransfer transfer{link, counter};
    uint16_t& progressValue = transfer.progressValue;
    PaintCount(counter, 0);
    bool failed = false;

    // A byte that is not acknowledged drops the rest of its unit: the row here, a pass or the
    // extra run below.
    for (int j = 0; j < g.rowCount; ++j)
        for (int k = 0; k < g.rowLength; ++k) {
            int n = j * g.rowLength + k;
            progressValue = static_cast<uint16_t>(n);
            if (!transfer.SendFuseByte(FuseBuffer[n])) {
                if (transfer.gone) return LINK_FAILURE;
                failed = true;
                break;
            }
        }

    if (g.deviceCode == CODE_PASSES) {
        // Each block of 76 extra fuses goes in three slices of 25, 25 and 26, one slice per pass
        // with '0' in the other positions; the four fuses after the block go in every pass.
        for (int p = 0; p < PASS_COUNT; ++p) {
            const int base = g.arraySize + (p < 3 ? 0 : PASS_LENGTH);
            const int sliceStart = (p % 3) * 25;
            const int sliceEnd = p % 3 == 2 ? BLOCK_FUSES : sliceStart + 25;
            for (int q = 0; q < PASS_LENGTH; ++q) {
                uint8_t value = FUSE_0;
                if ((q >= sliceStart && q < sliceEnd) || q >= BLOCK_FUSES) {
                    value = FuseBuffer[base + q];
                    progressValue = static_cast<uint16_t>(base + q);
                }
                if (!transfer.SendFuseByte(value)) {
                    if (transfer.gone) return LINK_FAILURE;
                    failed = true;
                    break;
                }
            }
        }
    } else {
        for (int k = 0; k < g.extraCount; ++k) {
            int n = g.arraySize + k;
            progressValue = static_cast<uint16_t>(n);
            if (!transfer.SendFuseByte(FuseBuffer[n])) {
                if (transfer.gone) return LINK_FAILURE;
                failed = true;
                break;
            }
        }
    }

    if (!failed) {
        WriteByte(link, ESC);  // only after a transfer in which every byte was acknowledged
        progressValue = static_cast<uint16_t>(g.totalFuses);
    }
    PaintCount(counter, progressValue);
    ReceiveByte(link, CLOSING_BYTE_RETRIES);  // awaited and ignored
    return failed ? LINK_FAILURE : OPERATION_OK;
}

namespace {

// The verify's regions of the read-back copy against the working map: the first fuse that
// differs is painted and makes a device failure.
uint16_t CompareVerify(const FuseMap& map, CounterField& counter) {
    const uint8_t* FuseBuffer = map.FuseBuffer.data();
    const uint8_t* ReadBackBuffer = map.ReadBackBuffer.data();
    for (uint16_t n : VerifyRegion(map.fuseGeometry))
        if (ReadBackBuffer[n] != FuseBuffer[n]) return Report(counter, n);
    return OPERATION_OK;
}

}  // namespace

uint16_t VerifyDevice(SerialLink& link, FuseMap& map, CounterField& counter) {
    bool noZeroByte = true;
    uint16_t result = ReadExchange(link, map.fuseGeometry, map.ReadBackBuffer.data(),
                                   READ_RETRIES_READBACK, counter, noZeroByte);
    if (result != OPERATION_OK) return result;
    ApplyFixedFusesReadBack(map);
    return CompareVerify(map, counter);
}

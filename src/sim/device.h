// The programmer's firmware as the simulator plays it: the attention, the command bytes and the
// lockstep transfers, driven one received byte at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/chip.h"

namespace sim {

// Moments of the device's work at which it can be made to pause (ktprog-sim --pause-at): before it
// answers an attention, before it takes the code byte of a rate command, before it sends a
// character of its identification.
enum class Moment { Attention, RateCode, IdentCharacter };

// What the device does to its surroundings.
class DeviceIo {
  public:
    virtual ~DeviceIo() = default;
    virtual void Send(uint8_t byte) = 0;
    // The rate command's switch, right after its code byte.
    virtual void SwitchRate(int rate) = 0;
    // Closes the line for good; no further byte is handed to the device.
    virtual void Disconnect() = 0;
    // A step of the device's work is done: a read or program transfer has ended (its closing
    // byte sent, where one is), or the rate command has moved the device to its new rate. A
    // real programmer may be busy for a while after one (winding up the chip's supply, its
    // indicator, its own rate).
    virtual void StepDone() = 0;
    // One line of the exchange log.
    virtual void Log(const std::string& line) = 0;
    // The device is at `moment`; what it does next waits until this returns.
    virtual void Before(Moment) {}
};

struct DeviceOptions {
    std::string ident;  // sent character by character on the identify command
    uint8_t versionMajor = 1;
    uint8_t versionMinor = 5;
    bool noSwitch = false;            // takes the rate command but keeps its rate
    bool noClosingByte = false;       // read and program transfers end without it
    std::optional<int> refuseAt;      // program position answered with NAK
    std::optional<int> quietAt;       // read goes quiet from this fuse on
    std::optional<int> disconnectAt;  // read fuse or program position that cuts the line
    std::optional<int> freezeAt;      // read fuse or program position it freezes at for good
    // The tray's chip in whose program transfer the line goes away (its adaptor pulled); the
    // simulator may bring a line back on the same path after a while.
    std::optional<int> goneAtChip;
    std::vector<ChipGeometry> extraTypes;  // device codes it knows beside its own table
};

class Device {
  public:
    Device(DeviceOptions options, Tray& tray, DeviceIo& io);
    // Handles one byte that arrived at the device's rate.
    void Receive(uint8_t byte);
    // The rate command was taken: the next byte is its code.
    bool AwaitsRateCode() const { return state_ == State::BaudCode; }
    // A line is back after the device's went away: it waits for the attention again.
    void LineBack();
    // The geometry of the last selected device code; none selected yet when empty.
    std::optional<ChipGeometry> SelectedGeometry() const { return selected_; }

  private:
    enum class State {
        Idle,          // waiting for the attention
        Attention,     // 'A' came, waiting for 'T'
        Command,       // the attention was answered: the next byte is a command
        BaudCode,      // the rate command's code byte
        SelectCode,    // the select command's device code
        IndicatorArg,  // the indicator command's 1 or 0
        Answer,        // identify and version: each ACK -> the answer's next byte, ESC ends
        Read,          // ACK -> next fuse, ESC ends
        Program,       // fuse byte -> ACK, ESC ends
        ProgramDone,   // every position came; waiting for ESC
    };

    void TakeCommand(uint8_t command);
    void ReadStep(uint8_t byte);
    void ProgramStep(uint8_t byte);
    void EndProgram(bool escReceived);
    void SendClosingByte();
    // From now on nothing is answered, whatever comes: the line stays up, the device is hung.
    void Freeze(const char* what, int where);
    // A byte that fits no exchange: back to waiting for the attention, which it may begin.
    void Unexpected(uint8_t byte);
    ChipGeometry Geometry() const;

    DeviceOptions options_;
    Tray& tray_;
    DeviceIo& io_;
    State state_ = State::Idle;
    std::optional<ChipGeometry> selected_;
    std::string answer_;        // identify: the identification text; version: major and minor
    bool identifying_ = false;  // the answer is the identification
    int index_ = 0;      // identify/version: bytes sent; read: next fuse; program: next position
    int fusesSent_ = 0;  // read: fuses sent so far
    bool quiet_ = false;
    bool frozen_ = false;       // answers nothing ever again
    int received_ = 0;          // program: data bytes received
    uint8_t previousByte_ = 0;  // program: the byte before this one, to see an attention
    int refused_ = 0;           // program: data bytes answered with NAK
    bool gone_ = false;         // the line went away in the chip goneAtChip names
};

}  // namespace sim

// The serial link to one programmer: the open port with the line settings it had when it was
// opened, which are written back when it closes, also when the link object goes away. A link
// starts closed; every exchange over a closed link fails at once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "catalogue/catalogue.h"
#include "platform/system/serial.h"

// What a link reports to a trace of its own (a debug log, a test): each line value SetLine
// hands to the port, and each exchange that did not get the byte it expected, with what it
// expected and what came ("the answer to the attention: expected CR (0x0D), nothing came").
struct LinkTrace {
    std::function<void(uint16_t baudValue)> lineSet;
    std::function<void(const std::string& text)> unexpected;
};

class SerialLink {
  public:
    SerialLink() = default;
    ~SerialLink();
    SerialLink(SerialLink&& other) noexcept;
    SerialLink& operator=(SerialLink&& other) noexcept;
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // The result of the last open: 0 while open, an IE_ code after a failed open, -1 when
    // never opened or closed. Negative counts as closed.
    int portHandle() const { return portHandle_; }
    bool IsOpen() const { return portHandle_ >= 0; }
    // The system's error code of the last failed open (errno), for messages.
    int openError() const { return openError_; }
    // The device path of the port opened last (or tried last).
    const std::string& devicePath() const { return devicePath_; }

    CommPort& port() { return port_; }
    const CommPort& port() const { return port_; }
    LinkTrace trace;

    // A descriptor whose readability ends every wait of the link at once (-1: none), for
    // example a signalfd that sees the user's interrupt. The link does not read or close it.
    int interruptFd = -1;
    // The line failed for good (the device hung up or was unplugged): every wait ends at once
    // and nothing more is written. Cleared when the port is closed.
    bool LineLost() const { return lineLost_; }
    void MarkLineLost() { lineLost_ = true; }
    // The interrupt descriptor became readable during a wait: every wait ends at once and
    // nothing more is written until ClearInterrupt (which the interrupt's owner calls once it
    // has taken the interrupt, to end the session in order).
    bool Interrupted() const { return interrupted_; }
    void MarkInterrupted() { interrupted_ = true; }
    void ClearInterrupt() { interrupted_ = false; }
    // Whether an exchange can still take place: open, not lost, not interrupted.
    bool Usable() const { return IsOpen() && !lineLost_ && !interrupted_; }

    // What the link has learnt of the programmer at its far end; forgotten when the port closes
    // (another programmer may be there next time) and when a bring-up looks for it afresh.
    //
    // The programmer is expected to answer: it answered an attention at the line's present rate
    // (or was just told to move to it) and has not failed since to send a byte it owed. A late
    // answer of such a programmer is waited for with the late-byte grace, as it may be busy for a
    // while after a step; one not known to be there gets only the time an answer normally takes,
    // so that a search for it ends in its time. Forgotten also whenever the line's rate is set.
    bool ProgrammerExpected() const { return programmerExpected_; }
    void MarkProgrammerExpected(bool expected) { programmerExpected_ = expected; }
    // The programmer ended a transfer without the byte that closes it: later transfers on this
    // link do not wait that byte out again.
    bool ClosingByteMissing() const { return closingByteMissing_; }
    void MarkClosingByteMissing(bool missing) { closingByteMissing_ = missing; }

  private:
    friend int OpenPort(SerialLink& link, const std::string& path);
    friend void ClosePort(SerialLink& link);

    CommPort port_;
    int portHandle_ = -1;
    bool lineLost_ = false;
    bool interrupted_ = false;
    bool programmerExpected_ = false;
    bool closingByteMissing_ = false;
    int openError_ = 0;
    std::string devicePath_;
    // The line settings the port had when it was opened, given back at close.
    CommState savedLineState_;
};

// Where the device a COM port stands for was named.
enum class PortSource { Standard, Bound, Environment };
struct PortDevice {
    std::string path;
    PortSource source = PortSource::Standard;
};
// The devices COM1..COM4 stand for ([0] is COM1), resolved once by the program that owns them.
using PortDevices = std::array<PortDevice, portCount>;
// COM<n> is $KTPROG_COM<n> when set and not empty, else the device the user bound it to
// (bound[n-1], when not empty), else /dev/ttyS<n-1>.
PortDevices ResolvePortDevices(const std::array<std::string, portCount>& bound = {});

// Marks each of COM1..COM4 present unless opening it says no such device, already open, or
// hardware taken.
PortTable ProbePorts(const PortDevices& devices);
// Opens the device at `path` when the link has no open port, saving its line settings; 1 when
// this call opened it, else 0.
int OpenPort(SerialLink& link, const std::string& path);
// The same for COM<portNumber> (1 = COM1).
int OpenPort(SerialLink& link, const PortDevices& devices, uint16_t portNumber);
// Lets what was written leave (the end command), flushes, restores the saved line settings and
// closes; the link is closed afterwards.
void ClosePort(SerialLink& link);
// Discards both queues: 0 done, 1 failure or no port.
int FlushPort(SerialLink& link);
// Waits until what was written has left the computer; on a USB adapter the line settings travel
// apart from the data, so a byte still queued when the rate changes would go out at the new rate.
// 0 done, 1 failure or no port.
int DrainPort(SerialLink& link);
// Raw 8N1, no flow control, DTR and RTS low, at a platform rate code or plain rate: 1 accepted.
// Whether the programmer listens at the new rate is not known until it answers there.
int SetLine(SerialLink& link, uint16_t baudValue);
// Waits `ms` milliseconds, asleep in the kernel.
void DelayMs(uint16_t ms);
// The same as a pause of the link's exchange: it ends at once when the link is interrupted.
void PauseMs(SerialLink& link, uint16_t ms);

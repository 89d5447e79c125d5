// Serial ports on POSIX termios: open, close, read, write, flush and the line settings of the
// one port the link layer uses. Reads never block.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// Negative results of OpenComm.
constexpr int IE_BADID = -1;      // no such device (ENOENT, ENODEV, ENXIO)
constexpr int IE_OPEN = -2;       // already open: another program (or handle) holds its lock
constexpr int IE_OTHER = -4;      // the device exists but could not be opened (EACCES, ...)
constexpr int IE_HARDWARE = -10;  // hardware taken or missing (EIO: a ttyS without a UART)

// Queue numbers of FlushComm.
constexpr int COMM_TRANSMIT_QUEUE = 0;
constexpr int COMM_RECEIVE_QUEUE = 1;

// Line settings of an open port. GetCommState decodes the port's termios record into the
// fields; SetCommState writes back the record it was read from with only the fields changed
// since then applied, so a record read at open restores exactly what was there.
struct CommState {
    int id = -1;                 // the handle the record belongs to
    uint16_t baudRate = 0;       // 0xFF10 and above: a rate code; below: a plain rate; 0 unknown
    uint8_t byteSize = 8;        // 5..8 data bits
    uint8_t parity = 0;          // 0 none, 1 odd, 2 even
    uint8_t stopBits = 0;        // 0 one, 2 two
    bool binary = false;         // raw bytes: no line editing, echo, signals or translation
    bool ignoreCarrier = false;  // no waiting on carrier or modem-status lines (CLOCAL)
    bool parityCheck = false;    // check parity on input
    bool ctsFlow = false;        // RTS/CTS hardware flow control
    bool outX = false;           // XON/XOFF on output
    bool inX = false;            // XON/XOFF on input
    bool dtrDisable = true;      // DTR not raised
    bool rtsDisable = true;      // RTS not raised
    // The termios record as the driver gave it.
    alignas(8) std::array<unsigned char, 64> native{};
};

// The device behind port n (1 = COM1): $KTPROG_COM<n> when set and not empty, else
// /dev/ttyS<n-1>.
std::string CommDevicePath(int portNumber);

// Opens `path` non-blocking for this program's exclusive use (an flock that another open of the
// same device fails on). Returns a handle (0 or more) or one of the IE_ codes; the system's error
// code of the last failure is kept for LastCommOpenError. The line settings are left as found.
int OpenComm(const std::string& path);
int LastCommOpenError();
// Gives back what OpenComm changed in the driver and closes. 0, or -1 for an unknown handle.
int CloseComm(int handle);

// Takes up to `size` bytes already received, never waiting: their count, 0 when none are there,
// -1 when the line failed (a hang-up).
int ReadComm(int handle, uint8_t* data, int size);
// Waits at most `timeoutUs` microseconds for a received byte; true as soon as one is there (or
// the line failed, so that the read that follows finds out at once).
bool WaitCommInput(int handle, int timeoutUs);
// Queues `size` bytes for sending: the count queued (a full queue is waited on briefly), -1 when
// the line failed before anything was queued.
int WriteComm(int handle, const uint8_t* data, int size);
// Discards the transmit (0) or receive (1) queue: 0 done, -1 failure.
int FlushComm(int handle, int queue);

// 0 when read, -1 for an unknown handle or a driver refusal.
int GetCommState(int handle, CommState& state);
// 0 when the driver took the settings, negative when it or the rate was refused.
int SetCommState(const CommState& state);

// The time one character (start, 8 data, stop bit) takes at the port's current rate.
int CommCharTimeUs(int handle);
// The plain rate behind a rate code or plain rate, 0 for a code with no rate.
uint32_t CommRateOf(uint16_t baudRate);

// For tests: called with every record SetCommState applied. Empty to stop.
void SetCommStateObserver(std::function<void(const CommState&)> observer);

// Serial ports on POSIX termios: open, close, read, write, flush and the line settings of one
// port, owned by a CommPort object. Reads never block.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Negative results of CommPort::Open.
constexpr int IE_BADID = -1;      // no such device (ENOENT, ENODEV, ENXIO)
constexpr int IE_OPEN = -2;       // already open: another program (or port object) holds its lock
constexpr int IE_OTHER = -4;      // the device exists but could not be opened (EACCES, ...)
constexpr int IE_HARDWARE = -10;  // hardware taken or missing (EIO: a ttyS without a UART)

// Queue numbers of CommPort::Flush.
constexpr int COMM_TRANSMIT_QUEUE = 0;
constexpr int COMM_RECEIVE_QUEUE = 1;

// Line settings of an open port. GetState decodes the port's termios record into the fields;
// SetState writes back the record it was read from with only the fields changed since then
// applied, so a record read at open restores exactly what was there.
struct CommState {
    bool valid = false;          // read from a port; an empty record is never written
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

// One serial device, open for this program's exclusive use from Open to Close (or destruction).
class CommPort {
  public:
    CommPort() = default;
    ~CommPort();
    CommPort(CommPort&& other) noexcept;
    CommPort& operator=(CommPort&& other) noexcept;
    CommPort(const CommPort&) = delete;
    CommPort& operator=(const CommPort&) = delete;

    // Opens `path` non-blocking with an flock that another open of the same device fails on.
    // Returns 0, or one of the IE_ codes with the system's error code in *systemError. The line
    // settings are left as found. A port already open is closed first.
    int Open(const std::string& path, int* systemError = nullptr);
    // Gives back what Open changed in the driver and closes; harmless when closed.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The descriptor to wait on; -1 when closed.
    int Fd() const { return fd_; }

    // Takes up to `size` bytes already received, never waiting: their count, 0 when none are
    // there, -1 when the line failed (the device hung up or is gone) or the port is closed.
    int Read(uint8_t* data, int size);
    // Sleeps in the kernel until a received byte is there, the line fails, `otherFd` (when not
    // -1) becomes readable, or MonotonicNs() reaches `deadlineNs`, whichever comes first.
    enum class Event { Input, LineFailed, Other, Timeout };
    Event WaitUntil(int64_t deadlineNs, int otherFd = -1) const;
    // Queues `size` bytes for sending: the count queued (a full queue is waited on briefly), -1
    // when the line failed before anything was queued or the port is closed.
    int Write(const uint8_t* data, int size);
    // Discards the transmit (0) or receive (1) queue: 0 done, -1 failure.
    int Flush(int queue);
    // Sleeps in the kernel until what was queued for sending has left (tcdrain): 0 done, -1
    // failure (the line is gone, or the port is closed).
    int Drain();

    // 0 when read, -1 when closed or the driver refused.
    int GetState(CommState& state) const;
    // 0 when the driver took the settings, negative when it or the rate was refused.
    int SetState(const CommState& state);

    // The time one character (start, 8 data, stop bit) takes at the port's current rate.
    int CharTimeUs() const { return charTimeUs_; }

  private:
    int fd_ = -1;
    bool lowLatencySet_ = false;  // ASYNC_LOW_LATENCY was added at open; taken away at close
    int oldSerialFlags_ = 0;
    int charTimeUs_ = 1042;  // 10 bits at the current rate
};

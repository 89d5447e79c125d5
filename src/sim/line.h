// The simulator's end of the serial line: a pseudo-terminal whose slave is linked into the file
// system for the program to open, or a real serial port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace sim {

// A line that could not be set up; what() says what failed.
class LineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Line {
  public:
    virtual ~Line() = default;
    // The descriptor to poll for incoming bytes; -1 once closed.
    virtual int Fd() const = 0;
    // Up to `size` bytes that have arrived: their count, 0 when none are waiting, -1 when the
    // line failed for good.
    virtual long Read(uint8_t* data, size_t size) = 0;
    // Sends one byte; a byte the other side cannot take is lost, as on a real line.
    virtual void Write(uint8_t byte) = 0;
    // The rate the computer's end of the line runs at now, or 0 when it cannot be known.
    virtual int ComputerRate() const = 0;
    // Moves the simulator's own end of the line to `rate`.
    virtual void SetRate(int rate) = 0;
    // Closes the line for good: the computer's reads and writes fail from now on.
    virtual void Close() = 0;
};

// Opens a pseudo-terminal, puts its slave in raw mode at `rate` and links `linkPath` to the slave
// (an existing symbolic link there is replaced, any other file is refused). The link is removed
// when the line is destroyed.
std::unique_ptr<Line> OpenPseudoTerminal(const std::string& linkPath, int rate);

// Opens the serial port `device` raw, 8N1, no flow control, at `rate`.
std::unique_ptr<Line> OpenSerialPort(const std::string& device, int rate);

}  // namespace sim

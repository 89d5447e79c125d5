// The computer's end of ktprog-sim's line for the simulator's own tests: the port and the
// transfers, spoken byte by byte with no part of the program's link or operations, so that the
// simulator is checked against this independent account of the protocol.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/sim_process.h"

// As long as the program awaits the byte that closes a transfer (1365 retries of 2 ms): one that
// may not come at all is waited for that long, no longer.
constexpr int CLOSING_BYTE_MS = 2730;

// The computer's end: the link opened as the program opens a port.
class SimPort {
  public:
    // Opens `path`; with `raw` the line is made raw 8N1 at `rate`, without it left as it is.
    explicit SimPort(const std::string& path, bool raw = true, int rate = 9600);
    ~SimPort();
    SimPort(const SimPort&) = delete;
    SimPort& operator=(const SimPort&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Close();
    // Sets the line rate (termios2 for rates without a constant, as the program does).
    bool SetRate(int rate);
    void Write(const std::string& bytes);
    void WriteByte(uint8_t byte);
    std::optional<uint8_t> ReadByte(int timeoutMs = EXPECTED_MS);
    // Everything that arrives within `timeoutMs`.
    std::string ReadAll(int timeoutMs = ABSENT_MS);
    // "AT", CR awaited, then the command byte; false when CR did not come.
    bool Command(uint8_t command);
    // True when the line reports a hang-up or a failed read within `timeoutMs`.
    bool HungUp(int timeoutMs = EXPECTED_MS);

  private:
    int fd_ = -1;
};

// The line rate of descriptor `fd`, read with termios2; 0 when it cannot be read. This and
// SetLineRate are the computer end's own (line_rate.cpp), not the simulator's rate helper.
int LineRateOf(int fd);
// Sets raw 8N1 at `rate` with termios2 (BOTHER where no constant exists).
bool SetLineRate(int fd, int rate, bool raw);

// The fuse layout behind a device code: the tests' own table of the device codes.
struct CodeGeometry {
    int code, rowLength, rowCount, extraCount;
    bool passes;  // the extra fuses go in six passes of 80
    int ArraySize() const { return rowLength * rowCount; }
    int Total() const { return ArraySize() + extraCount; }
};
CodeGeometry GeometryOfCode(int code);

// Program transfer as the program runs it: select, P, ACK; array rows, then six passes of 80
// (code 28) or the extra fuses; a refused byte skips the rest of its unit; ESC only when every
// byte was acknowledged; then one closing byte is awaited.
struct ProgramTransfer {
    bool accepted = false;        // the P was answered with ACK
    int sent = 0;                 // data bytes sent
    std::vector<int> refused;     // positions answered with something else
    std::vector<int> burntFuses;  // fuses sent as '1' and acknowledged
    bool escSent = false;
    bool closingByte = false;
    std::string afterClosing;  // anything that came after the closing byte
};
// `fuses` holds one '0'/'1' per fuse; `filler` is what the code-28 passes send at the positions
// that carry no fuse (the program sends '0').
ProgramTransfer RunProgramTransfer(SimPort& port, int code, const std::string& fuses,
                                   char filler = '0');

// Read transfer: select, R, ACK, `count` times ACK -> byte, ESC, closing byte awaited.
struct ReadTransfer {
    bool accepted = false;
    std::string fuses;  // bytes received, in order
    bool closingByte = false;
};
ReadTransfer RunReadTransfer(SimPort& port, int code, int count);

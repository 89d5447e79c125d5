// A running ktprog-sim on a pseudo-terminal and the computer's end of its line, for the
// simulator's own tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Timeouts: a byte that should come is waited for generously (sanitizer builds are slow); one
// that should not come is given a short while to show up anyway.
constexpr int EXPECTED_MS = 3000;
constexpr int ABSENT_MS = 250;

// ktprog-sim started with `args` plus --link and --log; the link is in a fresh directory.
class SimProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& args, const std::string& linkPath = "");
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& LinkPath() const { return linkPath_; }
    const std::string& Dir() const { return dir_; }
    // Waits until the link exists (true) or the process ended (false).
    bool WaitForLink();
    // Every log line so far (after a short drain of what is underway).
    std::vector<std::string> Lines();
    // Waits until a log line equal to `line` has appeared.
    bool WaitForLine(const std::string& line, int timeoutMs = EXPECTED_MS);
    // Sends `signal` and waits for the exit status; -1 when it did not exit normally.
    int Stop(int signal);
    // Waits for the process to end by itself; its exit status, or -1.
    int WaitForExit(int timeoutMs = EXPECTED_MS);

  private:
    void Drain(int timeoutMs);

    std::string dir_;
    std::string linkPath_;
    pid_t pid_ = -1;
    int logFd_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
};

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

// The line rate of descriptor `fd`, read with termios2; 0 when it cannot be read.
int LineRateOf(int fd);
// Sets raw 8N1 at `rate` with termios2 (BOTHER where no constant exists).
bool SetLineRate(int fd, int rate, bool raw);

// Program transfer as the program runs it: select, P, ACK; array rows, then six passes of 80
// (code 28) or the extra fuses; a refused byte skips the rest of its unit; ESC only when every
// byte was acknowledged; then one closing byte is awaited.
struct ProgramRun {
    bool accepted = false;        // the P was answered with ACK
    int sent = 0;                 // data bytes sent
    std::vector<int> refused;     // positions answered with something else
    std::vector<int> burntFuses;  // fuses sent as '1' and acknowledged
    bool escSent = false;
    bool closingByte = false;
    std::string afterClosing;  // anything that came after the closing byte
};
struct Geometry {
    int code, rowLength, rowCount, extraCount;
    int ArraySize() const { return rowLength * rowCount; }
    int Total() const { return ArraySize() + extraCount; }
};
Geometry GeometryOf(int code);
// `fuses` holds one '0'/'1' per fuse; `filler` is what the code-28 passes send at the positions
// that carry no fuse (the program sends '0').
ProgramRun RunProgram(SimPort& port, int code, const std::string& fuses, char filler = '0');

// Read transfer: select, R, ACK, `count` times ACK -> byte, ESC, closing byte awaited.
struct ReadRun {
    bool accepted = false;
    std::string fuses;  // bytes received, in order
    bool closingByte = false;
};
ReadRun RunRead(SimPort& port, int code, int count);

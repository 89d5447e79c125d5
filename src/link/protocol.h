// The programmer's byte protocol: attention, command byte, lockstep transfers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class SerialLink;

constexpr uint8_t CR = 0x0D;   // the programmer's answer to the attention
constexpr uint8_t ACK = 0x06;  // send the next byte / byte received
constexpr uint8_t ESC = 0x1B;  // end of the current transfer

constexpr uint8_t CMD_PING = 0x00;
constexpr uint8_t CMD_BAUD = 'b';
constexpr uint8_t CMD_IDENTIFY = 'c';
constexpr uint8_t CMD_VERSION = 'h';
constexpr uint8_t CMD_SELECT = 's';
constexpr uint8_t CMD_READ = 'R';
constexpr uint8_t CMD_PROGRAM = 'P';
constexpr uint8_t CMD_INDICATOR = 'l';
constexpr uint8_t CMD_SHUTDOWN = 'W';

// The 11 characters the programmer sends in answer to CMD_IDENTIFY.
constexpr const char identificationText[] = "KTPROG V2.0";
constexpr int IDENTIFICATION_LENGTH = 11;

// Results of SendCommand.
enum CommandResult : uint16_t {
    COMMAND_SENT = 0,
    COMMAND_NO_PORT = 1,
    COMMAND_NO_ANSWER = 2,  // no answer to the attention, or one other than CR
    COMMAND_NOT_WRITTEN = 3,
};

// "AT", wait for CR, then the command byte. A programmer the link expects to answer (see
// SerialLink::ProgrammerExpected) is waited for with the late-byte grace; any other only as long
// as an answer normally takes. CR makes the programmer expected, no answer at all not.
uint16_t SendCommand(SerialLink& link, uint8_t command);
// 1 when the byte was written, else 0.
int WriteByte(SerialLink& link, uint8_t value);
// The byte received within retries + 1 attempts; empty when none came (or no port is open).
std::optional<uint8_t> ReceiveByte(SerialLink& link, uint16_t retries);
// How long a byte the programmer owes is waited for in all, from when it was asked for: a fuse,
// an acknowledgement or a character of an answer in an exchange it has taken up, and the answer
// to an attention once it is expected to answer (its retries alone are never cut short). A busy
// programmer (right after a step, say), a USB adapter or a busy computer can stall that long, and
// a late byte is still the answer to what was asked, never to the next question; a programmer
// that froze is told in about the same time in every step.
constexpr int64_t OWED_BYTE_LIMIT_NS = 1'500'000'000;
// The same, with that grace: empty only when the programmer is gone (or the line, or the user
// interrupted). A byte that never came leaves the programmer no longer expected to answer.
std::optional<uint8_t> AwaitByte(SerialLink& link, uint16_t retries);
// The same as the procedures use it: the byte, or 0 when none came, so that a missing byte
// differs from every byte they expect.
uint16_t ReadByte(SerialLink& link, uint16_t retries);
// What an exchange expected and what came instead, for the link's trace: `expected` is the byte
// it waited for (ANY_BYTE: any byte would have done); `came` is empty when nothing came.
constexpr int ANY_BYTE = -1;
void ReportUnexpected(SerialLink& link, const std::string& what, int expected,
                      std::optional<uint8_t> came);
// A byte as a trace names it: "ACK (0x06)", "'K' (0x4B)".
std::string ByteName(uint8_t byte);

// CMD_SELECT and the device code; no answer is read.
void SelectDevice(SerialLink& link, int16_t deviceCode);
// CMD_INDICATOR and 1 or 0; no answer is read.
void SetPassIndicator(SerialLink& link, bool on);
// CMD_VERSION: ACK, major, ACK, minor, ESC. Bytes that never came read as 0; when the command
// was taken up they are awaited with the late-byte grace.
void QueryDriverVersion(SerialLink& link, uint8_t& major, uint8_t& minor);

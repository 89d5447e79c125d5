// How a command, a chip or a production run ended, as a script reads it from the exit code and
// as --json and the log name it. Every code, its word and how it weighs against the others are
// declared in the one table below; the README and the manual page list the same rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

enum class ExitClass : uint8_t {
    Ok,
    LinkFailure,     // the port, the link or the programmer failed: nothing said of a chip
    DeviceFailure,   // the chip is not blank or differs from the map, or the socket is empty
    FileError,       // a file cannot be read or written, or a file is refused for a chip
    UsageError,      // the command line asks for something that cannot be done
    RecordsWaiting,  // a run ended with records the store did not take (the log has them)
    Interrupted,     // SIGINT, SIGTERM or SIGHUP ended it in order: 128 + the signal's number
};

struct ExitCodeRow {
    ExitClass exitClass;
    int code;          // Interrupted: the base the signal's number is added to
    const char* word;  // as --json ("result") and the log name it
    // Which one a command on several ports, or a run, ends with: the highest weight of its parts.
    int weight;
};

inline constexpr ExitCodeRow EXIT_CODES[] = {
    {ExitClass::Ok, 0, "ok", 0},
    {ExitClass::LinkFailure, 1, "link-failure", 3},
    {ExitClass::DeviceFailure, 2, "device-failure", 2},
    {ExitClass::FileError, 3, "file-error", 4},
    {ExitClass::UsageError, 64, "usage-error", 5},
    // EX_TEMPFAIL: nothing is lost, and what is left to do can be done later (store sync).
    {ExitClass::RecordsWaiting, 75, "records-waiting", 1},
    {ExitClass::Interrupted, 128, "interrupted", 6},
};

constexpr const ExitCodeRow& ExitRowOf(ExitClass exitClass) {
    for (const ExitCodeRow& row : EXIT_CODES)
        if (row.exitClass == exitClass) return row;
    return EXIT_CODES[0];
}

// The code of a class; for Interrupted, 128 + `signal`.
constexpr int ExitCode(ExitClass exitClass, int signal = 0) {
    return ExitRowOf(exitClass).code + (exitClass == ExitClass::Interrupted ? signal : 0);
}

constexpr int EXIT_OK = ExitCode(ExitClass::Ok);
constexpr int EXIT_LINK_FAILURE = ExitCode(ExitClass::LinkFailure);
constexpr int EXIT_DEVICE_FAILURE = ExitCode(ExitClass::DeviceFailure);
constexpr int EXIT_FILE_ERROR = ExitCode(ExitClass::FileError);
constexpr int EXIT_USAGE = ExitCode(ExitClass::UsageError);
constexpr int EXIT_RECORDS_WAITING = ExitCode(ExitClass::RecordsWaiting);
// An interrupt by a signal: 128 + the signal's number, as a shell reports it.
constexpr int EXIT_SIGNAL_BASE = ExitCode(ExitClass::Interrupted);

// The class of a code: 128 to 255 are interrupts; none for a code of no row.
std::optional<ExitClass> ExitClassOf(int code);
// Whether the code says a signal ended it.
inline bool IsInterrupted(int code) {
    return ExitClassOf(code) == ExitClass::Interrupted;
}
// A code's word: "ok", "link-failure", "device-failure", "file-error", "usage-error",
// "records-waiting", "interrupted"; "error" for a code of no row.
const char* ResultWord(int code);
// The code that weighs most (an interrupt, a usage error, a file error, a link failure, a device
// failure, records waiting, success); 0 for none.
int WorstExitCode(std::span<const int> codes);

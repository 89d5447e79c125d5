// The words of what became of a chip, shared by everything that runs chips, keeps their records
// or shows them: the steps a chip goes through, what a chip read back is still good for, the
// chip's outcome and a command's result. Plain values with no dependency of their own, so that
// the records, the store and the live page can speak of chips without the serial link.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "outcomes/exit_codes.h"

enum class StepKind : uint8_t { Read, Blank, Program, Verify };
inline constexpr StepKind STEP_KINDS[] = {StepKind::Read, StepKind::Blank, StepKind::Program,
                                          StepKind::Verify};
// "read", "blank", "program", "verify": the words --json and the log use.
const char* StepName(StepKind kind);
// The words a sentence uses: "read", "blank check", "program", "verify".
const char* StepWords(StepKind kind);

// What a chip read back is still good for, measured against the working map.
enum class Verdict : uint8_t {
    NotJudged,          // nothing was read back, or no map to measure it with
    AlreadyProgrammed,  // it holds the map
    CanBeCompleted,  // every difference is a fuse the map programs that the chip still has intact
    CannotBeCorrected,  // a fuse is programmed on the chip but intact in the map
    // Every fuse read back programmed, also those no chip of the type can hold programmed: the
    // socket is empty or the chip has no contact. Nothing is said of a chip.
    NoChip,
};
inline constexpr Verdict VERDICTS[] = {Verdict::NotJudged, Verdict::AlreadyProgrammed,
                                       Verdict::CanBeCompleted, Verdict::CannotBeCorrected,
                                       Verdict::NoChip};
// "not-judged", "already-programmed", "can-be-completed", "cannot-be-corrected", "no-chip".
const char* VerdictWord(Verdict verdict);
// "the chip was not judged", "the chip already holds the map", "can be completed",
// "cannot be corrected", "no chip in the socket, or no contact".
const char* VerdictText(Verdict verdict);

// What became of a chip, kept apart everywhere: a chip judged (passed, or failed with its
// verdict), no chip in the socket or no contact, and a chip not judged because the programmer,
// the link or the user ended its steps.
enum class ChipOutcome : uint8_t {
    Passed,
    Failed,     // judged: it differs from the map (the verdict says what it is still good for)
    NoChip,     // every fuse read back programmed: an empty socket or a chip without contact
    NotJudged,  // the programmer or the link failed, or the user interrupted
};
// "passed", "failed", "no-chip", "not-judged".
const char* OutcomeWord(ChipOutcome outcome);
std::optional<ChipOutcome> OutcomeFromWord(std::string_view word);

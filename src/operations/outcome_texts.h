// The texts the operation dialogs paint, shared with the command line.
#pragma once

#include "operations/steps.h"

// The single-step dialogs (Read, Blank check, Verify): the Message field while running, on
// success and on failure. The trailing blanks paint over longer earlier texts.
struct SingleStepTexts {
    char running[32];
    char success[32];
    char failure[32];
};
inline constexpr SingleStepTexts READ_TEXTS = {"Reading now...", "Read OK !         ",
                                               "Read error        "};
inline constexpr SingleStepTexts BLANK_TEXTS = {
    "Blank checking now...", "Blank OK !                   ", "Blank error !                "};
inline constexpr SingleStepTexts VERIFY_TEXTS = {"Verifying now...", "Verify OK !                ",
                                                 "Verify error !             "};

// The multi-step dialogs (Program, Auto): two status lines per step.
struct StepLines {
    char first[24];
    char success[16];
    char failure[24];
};
inline constexpr StepLines BLANK_STEP = {"Blank check now...", "Blank OK !", "Blank check error !"};
inline constexpr StepLines PROGRAM_STEP = {"Programming now...", "Program OK !", "Program error !"};
inline constexpr StepLines VERIFY_STEP = {"Verifying now...", "Verify OK !", "Verify error !"};

// The texts of a step as an operation dialog paints them: a one-step dialog's (Read, Blank check,
// Verify) or the two lines of a step in the Program and Auto dialogs (a read has only the former).
struct StepTexts {
    const char* running;
    const char* success;
    const char* failure;
};
inline StepTexts TextsOf(StepKind kind, bool multiStep) {
    auto single = [](const SingleStepTexts& t) {
        return StepTexts{t.running, t.success, t.failure};
    };
    auto lines = [](const StepLines& l) { return StepTexts{l.first, l.success, l.failure}; };
    switch (kind) {
        case StepKind::Read:
            return single(READ_TEXTS);
        case StepKind::Blank:
            return multiStep ? lines(BLANK_STEP) : single(BLANK_TEXTS);
        case StepKind::Program:
            return lines(PROGRAM_STEP);
        case StepKind::Verify:
            return multiStep ? lines(VERIFY_STEP) : single(VERIFY_TEXTS);
    }
    return single(READ_TEXTS);
}

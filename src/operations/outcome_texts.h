// The texts the operation dialogs paint, shared with the command line.
#pragma once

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

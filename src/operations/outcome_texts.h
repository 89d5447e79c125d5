// The texts the operation dialogs paint, shared with the command line.
#pragma once

// The single-step dialogs (Read, Blank check, Verify): the Message field while running, on
// success and on failure. The trailing blanks paint over longer earlier texts.
struct SingleStepTexts {
    const char* running;
    const char* success;
    const char* failure;
};
constexpr SingleStepTexts READ_TEXTS = {"Reading now...", "Read OK !         ",
                                        "Read error        "};
constexpr SingleStepTexts BLANK_TEXTS = {"Blank checking now...", "Blank OK !                   ",
                                         "Blank error !                "};
constexpr SingleStepTexts VERIFY_TEXTS = {"Verifying now...", "Verify OK !                ",
                                          "Verify error !             "};

// The multi-step dialogs (Program, Auto): two status lines per step.
struct StepLines {
    const char* first;
    const char* success;
    const char* failure;
};
constexpr StepLines BLANK_STEP = {"Blank check now...", "Blank OK !", "Blank check error !"};
constexpr StepLines PROGRAM_STEP = {"Programming now...", "Program OK !", "Program error !"};
constexpr StepLines VERIFY_STEP = {"Verifying now...", "Verify OK !", "Verify error !"};

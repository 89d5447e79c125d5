// The one line that says why an operation failed, as the operation dialogs show it below their
// controls and the command line prints it after the outcome line.
#pragma once

#include <string>

#include "operations/chip_differences.h"
#include "operations/transfers.h"

// `port` names the programmer's port ("COM2"); `blankCheck`: the step that failed tested a chip
// for blank; `judgement`: the chip measured against the map, when it was (a verify, a blank check
// with a map, a chip read back after its program transfer failed), else null.
//   "141 fuses differ - cannot be corrected"         a verify
//   "27 fuses programmed", "... - can be completed"  a blank check alone, or with a map
//   "Programmer did not answer - the chip was not judged (COM2: no answer at fuse 320)"
//   "byte 30 (fuse 030) refused - read back: 2 fuses differ - can be completed"
std::string ExplanationLine(const Outcome& outcome, const std::string& port, bool blankCheck,
                            const ChipJudgement* judgement);

// After a program transfer that failed while the programmer still answered (a byte it refused):
// the chip read back into ReadBackBuffer and measured against the map. The read paints nothing
// into `counter`, which keeps the fuse at fault. NotJudged when the chip cannot be read.
ChipJudgement ReadBackAndJudge(SerialLink& link, FuseMap& map);

// What a run of steps came to for the chip in the socket, decided here once for every face: the
// command line's chip commands and its production run, the desktop's operation dialogs, and
// (through the chip record) the store, the reports and the live page. An empty socket and a link
// that failed are kept apart from a bad chip.
#pragma once

#include <optional>

#include "operations/steps.h"
#include "outcomes/exit_codes.h"
#include "outcomes/outcomes.h"

struct ChipFate {
    ChipOutcome outcome = ChipOutcome::Passed;
    // A chip that did not pass: what it is still good for, as measured against the map
    // (NotJudged when it was not measured: a link failure, an interrupt, a blank check alone).
    Verdict verdict = Verdict::NotJudged;
    // A blank check or verify that found the chip differing and measured it against the map:
    // whether programming again may finish it. None otherwise, and for an empty socket.
    std::optional<bool> correctable;
    // The first fuse a blank check or verify found differing; -1 when none is named: nothing
    // differed, the link failed, or the socket is empty (every fuse differed, none is at fault).
    long fuseAtFault = -1;
    // Ok, DeviceFailure (a chip that differs, or an empty socket), LinkFailure, Interrupted.
    ExitClass exitClass = ExitClass::Ok;

    // Whether the fuses that differed are a chip's: it was measured against the map, and is no
    // empty socket.
    bool NamesFuses() const { return verdict != Verdict::NotJudged && verdict != Verdict::NoChip; }
};

ChipFate FateOf(const StepsResult& run);

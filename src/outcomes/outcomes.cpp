/*
 * Turns steps, verdicts and chip outcomes into fixed words, and an outcome's word back into its
 * value. Each switch covers its whole enum without a default, so only a value outside the enum
 * reaches the return after it. The way back compares against the words of the way out, so the two
 * directions cannot drift apart.
 */
#include "outcomes/outcomes.h"

const char* StepName(StepKind kind) {
    switch (kind) {
        case StepKind::Read:
            return "read";
        case StepKind::Blank:
            return "blank";
        case StepKind::Program:
            return "program";
        case StepKind::Verify:
            return "verify";
    }
    return "";
}

const char* StepWords(StepKind kind) {
    // Only the blank step reads differently in a sentence; a word changed in StepName changes here
    // too.
    return kind == StepKind::Blank ? "blank check" : StepName(kind);
}

const char* VerdictWord(Verdict verdict) {
    switch (verdict) {
        case Verdict::NotJudged:
            return "not-judged";
        case Verdict::AlreadyProgrammed:
            return "already-programmed";
        case Verdict::CanBeCompleted:
            return "can-be-completed";
        case Verdict::CannotBeCorrected:
            return "cannot-be-corrected";
        case Verdict::NoChip:
            return "no-chip";
    }
    return "";
}

const char* VerdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::NotJudged:
            return "the chip was not judged";
        case Verdict::AlreadyProgrammed:
            return "the chip already holds the map";
        case Verdict::CanBeCompleted:
            return "can be completed";
        case Verdict::CannotBeCorrected:
            return "cannot be corrected";
        case Verdict::NoChip:
            return "no chip in the socket, or no contact";
    }
    return "";
}

const char* OutcomeWord(ChipOutcome outcome) {
    switch (outcome) {
        case ChipOutcome::Passed:
            return "passed";
        case ChipOutcome::Failed:
            return "failed";
        case ChipOutcome::NoChip:
            return "no-chip";
        case ChipOutcome::NotJudged:
            return "not-judged";
    }
    return "";
}

std::optional<ChipOutcome> OutcomeFromWord(std::string_view word) {
    // This list is kept by hand: an outcome added to the enum but not here would have a word that
    // cannot be read back. The match is exact, so "Passed" finds nothing.
    for (ChipOutcome outcome :
         {ChipOutcome::Passed, ChipOutcome::Failed, ChipOutcome::NoChip, ChipOutcome::NotJudged})
        if (word == OutcomeWord(outcome)) return outcome;
    return std::nullopt;
}

/*
 * Puts a failed operation's outcome into one line, and reads the chip back when a failed transfer
 * leaves its state open. ReadBackAndJudge yields a judgement that ExplanationLine can take; the
 * line is then built from Cause for the link and Judged for the chip. A result that is neither
 * DEVICE_FAILURE nor LINK_FAILURE gives an empty string.
 */
#include "operations/explanation.h"

#include "catalogue/fuse_map.h"
#include "link/serial_port.h"

namespace {

std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Cause(const Outcome& outcome) {
    switch (outcome.fault) {
        case LinkFault::NoPort:
            return "the port is not open";
        case LinkFault::NotTaken:
            return "no answer to the command";
        case LinkFault::NoAnswer:
            return "no answer at fuse " + FuseNumberText(static_cast<unsigned>(outcome.unanswered));
        case LinkFault::Refused:
            // With refusedFuse below 0 the position stands alone, as in "byte 3 refused".
            return "byte " + std::to_string(outcome.refusedPosition) +
                   (outcome.refusedFuse >= 0
                        ? " (fuse " + FuseNumberText(static_cast<unsigned>(outcome.refusedFuse)) +
                              ")"
                        : std::string()) +
                   " refused";
        case LinkFault::LineLost:
            return "the line hung up";
        case LinkFault::Interrupted:
            return "interrupted";
        case LinkFault::None:
            break;
    }
    return "no answer";
}

// What a chip measured against the map is: "2 fuses differ - can be completed".
std::string Judged(const ChipJudgement& judgement) {
    // This verdict comes with an empty difference list, which would otherwise read "0 fuses
    // differ".
    if (judgement.verdict == Verdict::AlreadyProgrammed) return VerdictText(judgement.verdict);
    return Count(judgement.differences.size(), "fuse differs", "fuses differ") + " - " +
           VerdictText(judgement.verdict);
}

// Count is overridden as well as Paint, so no number text is built for a read that shows nothing.
class NoCounter : public CounterField {
  public:
    void Paint(const char*, int) override {}
    void Count(unsigned) override {}
};

}  // namespace

std::string ExplanationLine(const Outcome& outcome, const std::string& port, bool blankCheck,
                            const ChipJudgement* judgement) {
    if (outcome.result == DEVICE_FAILURE) {
        if (blankCheck) {
            std::string line =
                Count(outcome.differences.size(), "fuse programmed", "fuses programmed");
            // The count is of fuses that are not blank, but the verdict is against the map: 27
            // programmed fuses that the map also programs still give "can be completed".
            if (judgement && judgement->verdict != Verdict::NotJudged)
                line += std::string(" - ") + VerdictText(judgement->verdict);
            return line;
        }
        if (judgement) return Judged(*judgement);
        return Count(outcome.differences.size(), "fuse differs", "fuses differ");
    }
    if (outcome.result == LINK_FAILURE) {
        // A NotJudged judgement, as ReadBackAndJudge returns when its read fails, falls through to
        // the line saying the chip was not judged.
        if (judgement && judgement->verdict != Verdict::NotJudged)
            return Cause(outcome) + " - read back: " + Judged(*judgement);
        return "Programmer did not answer - the chip was not judged (" + port + ": " +
               Cause(outcome) + ")";
    }
    return "";
}

ChipJudgement ReadBackAndJudge(SerialLink& link, FuseMap& map) {
    // A closed, lost or interrupted link returns the default judgement, NotJudged, before any read
    // is tried.
    if (!link.Usable()) return {};
    NoCounter silent;
    if (!ReadDevice(link, map, ReadInto::ReadBackBuffer, READ_RETRIES_READBACK, silent).Ok())
        return {};
    ApplyFixedFusesReadBack(map);
    return JudgeChip(map);
}

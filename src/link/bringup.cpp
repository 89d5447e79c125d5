#include "link/bringup.h"

#include <optional>
#include <string>

#include "link/protocol.h"
#include "link/serial_port.h"
#include "platform/system/line_rate.h"

namespace {

// Line values per baud index: the first setting of a bring-up takes the first column, every
// later one the second.
constexpr uint16_t FIRST_SETTING[baudCount] = {CBR_57600_FIRST, 28800, CBR_19200, CBR_9600};
constexpr uint16_t LATER_SETTING[baudCount] = {CBR_57600, 28800, CBR_19200, CBR_9600};

enum class Probe { Answered, Silent, Failed };

// Whether the programmer owes the probe its answer: it was told a moment ago to listen at the
// probe's rate. Its answer may then come late (it may be busy taking the new rate) and is waited
// for with the late-byte grace; a probe of the search for it is given only the plain wait, so that
// the search ends in its time when nobody is there.
enum class Answer { Owed, Searched };

Probe ProbeLine(SerialLink& link, int16_t index, const uint16_t* column, Answer answer,
                BringUpReport& report) {
    // An index outside the table leaves the line rate as it is but still probes.
    if (index >= 0 && index < baudCount && SetLine(link, column[index]) == 0) return Probe::Failed;
    link.MarkProgrammerExpected(answer == Answer::Owed);
    PauseMs(link, 10);
    if (FlushPort(link) == 1) return Probe::Failed;
    PauseMs(link, 10);
    if (SendCommand(link, CMD_PING) != COMMAND_SENT) return Probe::Silent;
    report.answeredAt = index;
    return Probe::Answered;
}

Probe SwitchToConfiguredRate(SerialLink& link, const LinkSettings& settings,
                             BringUpReport& report) {
    // Right after a probe it answered, the programmer is expected to answer this attention too.
    // When it does not (it may be busy for a moment), it is looked for again; only a line that
    // failed ends the bring-up here.
    if (SendCommand(link, CMD_BAUD) != COMMAND_SENT) {
        report.atConfiguredRate = false;
        return link.Usable() ? Probe::Silent : Probe::Failed;
    }
    PauseMs(link, 100);
    int16_t index = settings.baudIndex;
    WriteByte(link, static_cast<uint8_t>(index >= 0 && index < baudCount ? 8 >> index : 0));
    // The code byte leaves at the old rate before the line moves to the new one.
    DrainPort(link);
    PauseMs(link, 10);
    Probe probe = ProbeLine(link, index, LATER_SETTING, Answer::Owed, report);
    report.atConfiguredRate = probe == Probe::Answered;
    return probe;
}

// Whether IdentifyProgrammer's exchange went through, or why not: a wrong character, or no
// answer (the command's attention went unanswered, or a character never came).
enum class Identification { Complete, WrongCharacter, NotAnswered };

Identification Identify(SerialLink& link) {
    // A programmer that took the command owes every character: a late one is still waited for.
    const bool taken = SendCommand(link, CMD_IDENTIFY) == COMMAND_SENT;
    for (int p = 0; p < IDENTIFICATION_LENGTH; ++p) {
        WriteByte(link, ACK);
        std::optional<uint8_t> c = taken ? AwaitByte(link, 15) : ReceiveByte(link, 15);
        const uint8_t expected = static_cast<uint8_t>(identificationText[p]);
        // A missing character reads as 0 and so differs.
        if (c.value_or(0) != expected) {
            ReportUnexpected(link, "character " + std::to_string(p + 1) + " of the identification",
                             expected, c);
            WriteByte(link, ESC);
            // What comes after an unanswered attention (its late CR, say) answers nothing.
            return c && taken ? Identification::WrongCharacter : Identification::NotAnswered;
        }
    }
    WriteByte(link, ESC);
    return Identification::Complete;
}

}  // namespace

uint16_t BringUpLink(SerialLink& link, const LinkSettings& settings, int16_t firstIndex,
                     BringUpReport* out) {
    BringUpReport ignored;
    BringUpReport& report = out ? *out : ignored;
    report = BringUpReport{};
    if (!link.IsOpen()) return LINK_DOWN;
    // The programmer is looked for afresh: nothing learnt of the one there before is kept.
    link.MarkClosingByteMissing(false);
    Probe probe = ProbeLine(link, firstIndex, FIRST_SETTING, Answer::Searched, report);
    if (probe == Probe::Failed) return LINK_DOWN;
    if (probe == Probe::Answered) {
        probe = SwitchToConfiguredRate(link, settings, report);
        if (probe == Probe::Failed) return LINK_DOWN;
        if (probe == Probe::Answered) return LINK_UP;
    }
    // Scan from the slowest rate. A programmer busy for a while (up to the late-byte grace) can
    // let every probe at its rate of one scan go unanswered, never those of two: the scan runs
    // again before the programmer is given up. When nobody answers the last, the switch is still
    // tried at 57600.
    for (int scan = 1; scan <= BRING_UP_SCANS; ++scan) {
        bool found = false;
        for (int16_t index = baudCount - 1; index >= 0 && !found; --index) {
            probe = ProbeLine(link, index, LATER_SETTING, Answer::Searched, report);
            if (probe == Probe::Failed) return LINK_DOWN;
            found = probe == Probe::Answered;
        }
        if (!found && scan < BRING_UP_SCANS) continue;
        probe = SwitchToConfiguredRate(link, settings, report);
        if (probe == Probe::Failed) return LINK_DOWN;
        if (probe == Probe::Answered) return LINK_UP;
    }
    return LINK_DOWN;
}

uint16_t IdentifyProgrammer(SerialLink& link) {
    return Identify(link) == Identification::Complete ? LINK_UP : LINK_DOWN;
}

uint16_t ConnectProgrammer(SerialLink& link, const LinkSettings& settings, int16_t firstIndex,
                           BringUpReport* out) {
    BringUpReport ignored;
    BringUpReport& report = out ? *out : ignored;
    if (BringUpLink(link, settings, firstIndex, &report) != LINK_UP) return LINK_DOWN;
    Identification identification = Identify(link);
    if (identification == Identification::NotAnswered && link.Usable()) {
        // It went quiet (at the command's attention, or at a character waited for with the
        // late-byte grace): it may have been busy that long. It is brought up again at the rate
        // it was switched to, which clears what came late, and asked once more.
        if (BringUpLink(link, settings, settings.baudIndex, &report) != LINK_UP) return LINK_DOWN;
        identification = Identify(link);
    }
    report.identified = identification == Identification::Complete;
    return report.identified ? LINK_UP : LINK_DOWN;
}

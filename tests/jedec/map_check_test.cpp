// The check of a file that is to go to a chip: what it finds in a file, and what each finding
// does for each use of the map.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "jedec/jedec_reader.h"
#include "jedec/jedec_writer.h"
#include "jedec/map_check.h"
#include "jedec_fixture.h"

namespace {

const DeviceType& Type(int index) {
    return builtInCatalogue.manufacturers[0].types[index];
}

std::string TestFile(const std::string& name) {
    return ReadWholeFile(std::string(KTPROG_TEST_DATA) + "/jedec/" + name);
}

MapCheck Check(const std::string& text, int type = 0) {
    return CheckMapForChip(Bytes(text), text.size(), Type(type));
}

std::vector<std::string> Words(const MapCheck& check) {
    std::vector<std::string> words;
    for (MapFinding f : check.findings) words.push_back(FindingWord(f));
    return words;
}

// The file with its C field (the last one) replaced by the checksum of its fuses as they now
// stand: a damaged file whose C field was made to match.
std::string Resealed(std::string text, int type = 0) {
    const size_t c = text.rfind("\nC");
    if (c != std::string::npos) text.erase(c + 1, text.find('*', c) + 2 - (c + 1));
    const MapCheck check = Check(text, type);
    char field[16];
    std::snprintf(field, sizeof field, "C%04X*\n", check.fileFuseChecksum.value_or(0));
    return text + field;
}

// The fuse data of each L line: where its fuse characters start and how many there are.
struct FuseRun {
    size_t start;
    size_t length;
};
std::vector<FuseRun> FuseLines(const std::string& text) {
    std::vector<FuseRun> lines;
    for (size_t at = text.find("\nL"); at != std::string::npos; at = text.find("\nL", at + 1)) {
        const size_t start = text.find(' ', at) + 1;
        lines.push_back({start, text.find('*', start) - start});
    }
    return lines;
}

const std::string everyThird = TestFile("kt5510f_every_third.jed");

// --- What the check finds

struct FindingCase {
    const char* name;
    std::string text;
    int type;
    std::vector<std::string> words;
};

TEST(MapCheck, FindsWhatIsWrongWithAFileAndNothingInAWholeOne) {
    const std::string header = "\x02\nKT5510F\nheader*\n";
    const size_t lastLine = everyThird.find("L00176");
    const std::string beforeC = everyThird.substr(0, everyThird.find("C0E52"));
    const FindingCase cases[] = {
        {"whole", everyThird, 0, {}},
        {"whole, other type", TestFile("kt5540f14_blank.jed"), 4, {}},
        {"whole, all set", TestFile("kt5530a_all_set.jed"), 2, {}},
        {"whole, K fields", header + "QF8*\nK0 A5*\nC00A5*\n", 0, {"other-fuse-count"}},
        {"an F field gives the rest",
         header + "QF336*\nF0*\nL00008 1*\nC0001*\n",
         0,
         {"fixed-fuses-against-type"}},
        {"empty", "", 0, {"no-fuse-data", "no-c"}},
        // Cut inside the last L field: its data, its address, right after its letter.
        {"cut in the data", everyThird.substr(0, 470), 0, {"cut-short", "fuses-not-set"}},
        {"cut in the address",
         everyThird.substr(0, lastLine + 3),
         0,
         {"cut-short", "fuses-not-set"}},
        {"cut after the letter",
         everyThird.substr(0, lastLine + 1),
         0,
         {"cut-short", "fuses-not-set"}},
        {"cut before the star", beforeC.substr(0, beforeC.size() - 2), 0, {"cut-short"}},
        // Cut at a field's end: whole as far as the file can tell but for what it leaves out.
        {"cut after a line", everyThird.substr(0, lastLine), 0, {"fuses-not-set", "no-c"}},
        {"cut before the C field", beforeC, 0, {"no-c"}},
        {"cut in the C field", beforeC + "C0E", 0, {"no-c"}},
        {"cut in an F field",
         header + "QF8*\nL0 00000000*\nF0",
         0,
         {"cut-short", "other-fuse-count"}},
        {"cut in a K field",
         header + "QF8*\nK0 A",
         0,
         {"cut-short", "other-fuse-count", "fuses-not-set"}},
        // A number after the last field is no F field cut short.
        {"F and no state digit", everyThird + "F3A2", 0, {}},
        // An end-of-data byte before more fuse data or the C field.
        {"0x1A in an L line",
         everyThird.substr(0, 470) + '\x1A' + everyThird.substr(470),
         0,
         {"cut-short", "fuses-not-set"}},
        {"0x1A before the C field", beforeC + '\x1A' + "C0E52*\n", 0, {"cut-short"}},
        {"0x1A before an L line",
         everyThird.substr(0, lastLine) + '\x1A' + everyThird.substr(lastLine),
         0,
         {"cut-short", "fuses-not-set"}},
        {"0x1A in a note before an L line",
         everyThird.substr(0, lastLine) + "N Lot 5\x1A more text*\n" + everyThird.substr(lastLine),
         0,
         {"cut-short", "fuses-not-set"}},
        // After the whole file: padding, or an ETX and a transmission checksum.
        {"0x1A padding", everyThird + std::string(100, '\x1A'), 0, {}},
        {"0x1A, then text",
         everyThird + "\x1A"
                      "end of the file*",
         0,
         {}},
        {"0x1A in the header",
         std::string("\x02\nKT\x1A") + everyThird.substr(3),
         0,
         {"no-fuse-data", "no-c"}},
        // Structure.
        {"L past QF", beforeC + "L00400 1*\nC0E52*\n", 0, {"fuses-beyond-qf"}},
        {"L past the type without QF", header + "F0*L00880 1*\nC0000*\n", 0, {"fuses-beyond-type"}},
        {"a gap", Resealed(everyThird.substr(0, lastLine) + "L00180 1*\n"), 0, {"fuses-not-set"}},
        {"an overlap", Resealed(beforeC + "L00100 0*\n"), 0, {"fuses-set-twice"}},
        {"C wrong", beforeC + "C0E53*\n", 0, {"c-mismatch"}},
        {"C damaged", beforeC + "C0E5X*\n", 0, {"c-damaged"}},
        {"QF damaged", "\x02\n*QFx*\nF0*\nC0000*\n", 0, {"qf-damaged"}},
        {"other QF", header + "QF884*\nF0*\nC0000*\n", 0, {"other-fuse-count"}},
    };
    for (const FindingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Words(Check(c.text, c.type)), c.words);
    }
}

TEST(MapCheck, SaysWhereAndHowAFileIsCutShort) {
    const MapCheck inField = Check(everyThird.substr(0, 470));
    EXPECT_FALSE(inField.endByte);
    EXPECT_EQ(inField.openField, 'L');
    EXPECT_EQ(FindingText(MapFinding::CutShort, inField, "clock.jed", Type(0)),
              "clock.jed is cut short: its last field never ends (the file ends inside an L "
              "field)");

    // Past the reader's first block of 3072 bytes the offset counts the whole file.
    const std::string big = "\x02\nKT5510F\n" + std::string(5000, ' ') + "header*\n";
    const std::string body = everyThird.substr(everyThird.find("QF"));
    const size_t at = big.size() + 40;
    std::string file = big + body;
    file.insert(at, 1, '\x1A');
    const MapCheck byEndByte = Check(file);
    ASSERT_TRUE(byEndByte.Has(MapFinding::CutShort));
    EXPECT_TRUE(byEndByte.endByte);
    EXPECT_EQ(byEndByte.endByteOffset, at);
    EXPECT_EQ(FindingText(MapFinding::CutShort, byEndByte, "clock.jed", Type(0)),
              "clock.jed is cut short: an end-of-data byte (0x1A) at offset " + std::to_string(at) +
                  " ends its data, but more fuse data or a C field follow it");
}

// 8 fuse characters deleted from an L field, or doubled, shift the rest of the field by a whole
// byte of the C field's sum: where they were 0s the sum stays as it was. The structure never
// does. Every such edit of every line of real maps, in runs of 0s and runs of 1s.
TEST(MapCheck, EightFuseCharactersDeletedOrDoubledAreRefusedWhereverTheyAre) {
    struct MapFile {
        const char* name;
        int type;
    } files[] = {
        {"kt5510f_every_third.jed", 0}, {"kt5540f14_blank.jed", 4}, {"kt5530a_all_set.jed", 2}};
    int edits = 0, inZeroRuns = 0, inOneRuns = 0, cUnchanged = 0;
    std::vector<std::string> passed;  // the edits that got by
    for (const MapFile& f : files) {
        const std::string text = TestFile(f.name);
        for (const FuseRun& line : FuseLines(text)) {
            for (size_t p = 0; p + 8 <= line.length; ++p) {
                const std::string eight = text.substr(line.start + p, 8);
                const bool run = eight == std::string(8, eight[0]);
                // Every place in the map without runs, the runs elsewhere.
                if (f.type != 0 && !run) continue;
                for (bool doubled : {false, true}) {
                    std::string edited = text;
                    if (doubled)
                        edited.insert(line.start + p, eight);
                    else
                        edited.erase(line.start + p, 8);
                    const MapCheck check = Check(edited, f.type);
                    const bool structural = check.Has(MapFinding::FusesNotSet) ||
                                            check.Has(MapFinding::FusesSetTwice) ||
                                            check.Has(MapFinding::FusesBeyondQf);
                    if (!Refused(check, MapUse::Chip) || !structural)
                        passed.push_back(std::string(f.name) +
                                         (doubled ? ": doubled " : ": deleted ") + eight +
                                         " at offset " + std::to_string(line.start + p) +
                                         ", findings " + ::testing::PrintToString(Words(check)));
                    ++edits;
                    if (run) (eight[0] == '0' ? inZeroRuns : inOneRuns)++;
                    if (!check.Has(MapFinding::ChecksumMismatch)) ++cUnchanged;
                }
            }
        }
    }
    EXPECT_TRUE(passed.empty()) << passed.size() << " of " << edits
                                << " got by, the first: " << passed.front();
    EXPECT_GT(inZeroRuns, 100);
    EXPECT_GT(inOneRuns, 100);
    // The C field alone lets many of them by: the structure is what refuses them.
    EXPECT_GT(cUnchanged, 100) << "of " << edits;
}

TEST(MapCheck, NamesTheFusesNotSetSetTwiceAndFixedAgainstTheType) {
    const size_t lastLine = everyThird.find("L00176");
    const MapCheck gap = Check(everyThird.substr(0, lastLine) + "L00180 1*\nL00200 1111*\n");
    EXPECT_EQ(gap.fusesNotSet, (std::vector<FuseRange>{{176, 179}, {181, 199}, {204, 335}}));
    EXPECT_EQ(FindingText(MapFinding::FusesNotSet, gap, "m.jed", Type(0)),
              "m.jed leaves fuses 176-179, 181-199, 204-335 unset (no L or K field sets them, no "
              "F field gives a default): its fuse data is incomplete or shifted");

    std::string text = everyThird;
    for (int i = 0; i < 6; ++i) text.insert(lastLine, "L" + std::to_string(i * 10) + " 0*\n");
    const MapCheck twice = Check(text);
    EXPECT_EQ(FuseRangesText(twice.fusesSetTwice), "0, 10, 20, 30 and 2 more");

    // Fuse 43 (row 1, its last row-number fuse) made 0, and the C field made to match.
    std::string fixed = everyThird;
    const size_t row1 = fixed.find("L00022 ") + 7;
    ASSERT_EQ(fixed[row1 + 21], '1');
    fixed[row1 + 21] = '0';
    const MapCheck against = Check(Resealed(fixed));
    EXPECT_EQ(Words(against), std::vector<std::string>{"fixed-fuses-against-type"});
    EXPECT_EQ(against.fixedFusesAgainstType, (std::vector<FuseRange>{{43, 43}}));
    EXPECT_EQ(FindingText(MapFinding::FixedFusesAgainstType, against, "m.jed", Type(0)),
              "m.jed sets fuse 43 against the fixed fuses of KT5510F: the chip gets the type's "
              "fixed values there");
    // The C field is checked against the file as it stands; the chip gets the fixed form.
    EXPECT_EQ(*against.fileFuseChecksum, 0x0E52 - 8);
    EXPECT_EQ(against.chipChecksum, 0x0E52);
}

// The checksum a chip's map has is the one the loaded map has after the fixed fuses are forced:
// what `checksum` prints for the same file and type.
TEST(MapCheck, ChipChecksumIsTheLoadedMapsChecksum) {
    const std::string texts[] = {everyThird, everyThird.substr(0, 470), "",
                                 "\x02\n*QF336*\nF1*\nL00043 0*\n",
                                 TestFile("kt5530a_all_set.jed")};
    for (int type = 0; type < builtInCatalogue.manufacturers[0].TypeCount(); ++type) {
        for (const std::string& text : texts) {
            FuseMap map;
            ASSERT_TRUE(AllocateBuffers(map));
            ClearBuffers(map);
            SetGeometry(map, Type(type));
            ParseJedec(Bytes(text), text.size(), map.FuseBuffer.data());
            EXPECT_EQ(Check(text, type).chipChecksum, ComputeChecksum(map)) << type;
        }
    }
}

// --- The transmission checksum

TEST(MapCheck, TheTransmissionChecksumAgreesInTheFormsToolsWriteIt) {
    const std::string body = "\x02\n*QF336*\nF0*\nL00000 1*\nC0001*\n\x03";
    unsigned sum = 0, lfs = 0;
    for (unsigned char c : body) {
        sum += c;
        lfs += c == '\n';
    }
    auto hex = [](unsigned value, int digits) {
        char text[16];
        std::snprintf(text, sizeof text, "%0*X", digits, value);
        return std::string(text);
    };
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::string crlf = body;
    for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.insert(at, 1, '\r');
    struct Case {
        const char* name;
        std::string text;
        bool present;
        std::optional<LineEnds> agrees;
    } cases[] = {
        {"as written", body + hex(sum, 4) + "\n", true, LineEnds::AsWritten},
        {"lower case, no line end", body + lower(hex(sum, 4)), true, LineEnds::AsWritten},
        {"summed with CR LF", body + hex(sum + lfs * '\r', 4), true, LineEnds::CrLf},
        {"summed with LF", crlf + hex(sum, 4), true, LineEnds::Lf},
        {"wrong", body + hex(sum + 1, 4), true, std::nullopt},
        {"none computed", body + "0000", true, std::nullopt},
        {"three digits", body + "123", false, std::nullopt},
        {"no ETX", body.substr(0, body.size() - 1) + hex(sum, 4), false, std::nullopt},
    };
    // A sum over 16 bits written in full.
    const std::string padded =
        body.substr(0, body.size() - 1) + "N " + std::string(700, 'x') + "*\n\x03";
    unsigned big = 0;
    for (unsigned char c : padded) big += c;
    ASSERT_GT(big, 0xFFFFu);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MapCheck check = Check(c.text);
        EXPECT_EQ(check.transmission.present, c.present);
        EXPECT_EQ(check.transmission.agreesWith, c.agrees);
        const bool mismatch = std::string(c.name) == "wrong";
        EXPECT_EQ(check.Has(MapFinding::TransmissionChecksumMismatch), mismatch);
    }
    EXPECT_EQ(Check(padded + hex(big, 5)).transmission.agreesWith, LineEnds::AsWritten);
    EXPECT_EQ(Check(padded + hex(big & 0xFFFF, 4)).transmission.agreesWith, LineEnds::AsWritten);
}

// Files of other tools with their STX, ETX and transmission checksums: each agrees in one form,
// and none of them is refused for it.
TEST(MapCheck, TheCorpusTransmissionChecksumsAgree) {
    const std::string dir = std::string(KTPROG_TEST_DATA) + "/jedec/corpus/restored";
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(e.path().filename().string());
        const std::string text = ReadWholeFile(e.path().string());
        const MapCheck check = Check(text);
        EXPECT_TRUE(check.transmission.present);
        EXPECT_TRUE(check.transmission.agreesWith.has_value());
        EXPECT_FALSE(check.Has(MapFinding::TransmissionChecksumMismatch));
        EXPECT_FALSE(check.Has(MapFinding::CutShort));
        ++files;
    }
    EXPECT_EQ(files, 6);
}

// --- What each finding does

// The gate's table holds each finding once, with a word and the words a list of refusals uses.
TEST(MapCheck, EachFindingHasOneRowOfItsOwn) {
    std::set<std::string> words, gists;
    const auto last = static_cast<int>(MapFinding::TransmissionChecksumMismatch);
    ASSERT_EQ(FindingRows().size(), static_cast<size_t>(last + 1));
    for (int f = 0; f <= last; ++f) {
        const FindingRow& row = RowOf(static_cast<MapFinding>(f));
        EXPECT_EQ(static_cast<int>(row.finding), f);
        EXPECT_TRUE(words.insert(row.word).second) << row.word;
        EXPECT_TRUE(gists.insert(row.gist).second) << row.gist;
        EXPECT_EQ(FindingWord(row.finding), std::string(row.word));
    }
}

TEST(MapCheck, OnePolicyForEveryUse) {
    using E = FindingEffect;
    const MapCheck withQf = Check("\x02\n*QF336*\nF0*\nC0000*\n");
    const MapCheck withoutQf = Check("\x02\n*F0*\nC0000*\n");
    struct Row {
        MapFinding finding;
        const MapCheck* check;
        // Load, Convert, Chip, Production, Inspect, InspectForType
        E effects[6];
    } rows[] = {
        {MapFinding::CutShort,
         &withQf,
         {E::None, E::Refuse, E::Refuse, E::Refuse, E::Refuse, E::Refuse}},
        {MapFinding::NoFuseData,
         &withQf,
         {E::None, E::Refuse, E::Refuse, E::Refuse, E::Refuse, E::Refuse}},
        {MapFinding::FusesSetTwice,
         &withQf,
         {E::None, E::Refuse, E::Refuse, E::Refuse, E::Refuse, E::Refuse}},
        {MapFinding::FusesNotSet,
         &withoutQf,
         {E::None, E::Refuse, E::Refuse, E::Refuse, E::Note, E::Refuse}},
        {MapFinding::OtherFuseCount,
         &withQf,
         {E::None, E::Refuse, E::Refuse, E::Refuse, E::Note, E::Refuse}},
        {MapFinding::ChecksumMismatch,
         &withQf,
         {E::None, E::Refuse, E::Refuse, E::Refuse, E::Refuse, E::Refuse}},
        {MapFinding::ChecksumMismatch,
         &withoutQf,
         {E::None, E::Refuse, E::Refuse, E::Refuse, E::Note, E::Refuse}},
        {MapFinding::NoChecksum, &withQf, {E::None, E::None, E::Warn, E::Refuse, E::Note, E::Note}},
        {MapFinding::FixedFusesAgainstType,
         &withQf,
         {E::None, E::None, E::Warn, E::Warn, E::Note, E::Warn}},
        {MapFinding::TransmissionChecksumMismatch,
         &withQf,
         {E::None, E::None, E::Note, E::Note, E::Note, E::Note}},
    };
    const MapUse uses[] = {MapUse::Load,       MapUse::Convert, MapUse::Chip,
                           MapUse::Production, MapUse::Inspect, MapUse::InspectForType};
    for (const Row& r : rows)
        for (int u = 0; u < 6; ++u)
            EXPECT_EQ(EffectOf(r.finding, uses[u], *r.check), r.effects[u])
                << FindingWord(r.finding) << " for use " << u;

    // What the desktop asks for: the refusals (its question at Run) and everything that would
    // refuse or warn (its warning at Load), a missing C field included.
    MapCheck cut = Check(everyThird.substr(0, everyThird.find("C0E52")) + "L00");
    EXPECT_EQ(FindingsFor(cut, MapUse::Chip, FindingEffect::Refuse),
              (std::vector<MapFinding>{MapFinding::CutShort}));
    const MapCheck noC = Check(everyThird.substr(0, everyThird.find("C0E52")));
    EXPECT_FALSE(Refused(noC, MapUse::Chip));
    EXPECT_TRUE(Refused(noC, MapUse::Production));
    EXPECT_EQ(FindingsFor(noC, MapUse::Chip, FindingEffect::Warn),
              (std::vector<MapFinding>{MapFinding::NoChecksum}));
    EXPECT_TRUE(FindingsFor(Check(everyThird), MapUse::Chip, FindingEffect::Note).empty());
}

}  // namespace

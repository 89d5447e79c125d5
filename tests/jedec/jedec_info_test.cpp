/*
 * Checks what InspectJedec reports about a JEDEC text: the count in its first QF field, the value
 * in its first C field, and whether either field is there but unusable. Short strings from a table
 * go straight to the inspection. A second table names files on disk, which take two paths:
 * LoadInto turns each into fuses, Inspect reads its fields from the raw text, and the checksum
 * computed over the fuses must equal the one the text states.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "catalogue/fuse_map.h"
#include "jedec/jedec_info.h"
#include "jedec/jedec_reader.h"
#include "jedec_fixture.h"

namespace {

JedecInfo Inspect(const std::string& text) {
    return InspectJedec(Bytes(text), text.size());
}

// The test compares both values even where the matching `has` flag is false, so a field that is
// absent or damaged must leave its number at 0.
struct InfoCase {
    const char* name;
    // Literals are split after \x03 and \x1A where a hex digit follows, since a hex escape takes
    // in as many hex digits as it finds.
    std::string text;
    bool hasFuseCount;
    uint32_t fuseCount;
    bool hasChecksum;
    uint16_t fileChecksum;
    bool fuseCountDamaged = false;  // the first QF field is there but holds no count
    bool checksumDamaged = false;   // the first C field is there but holds no checksum
};

std::ostream& operator<<(std::ostream& out, const InfoCase& c) {
    return out << c.name;
}

// A field counts only between stars: in "*QF336*C02DC" the second star closes the count, so it is
// 336, but nothing closes the C field, so it is neither found nor damaged.
const InfoCase infoCases[] = {
    {"empty", "", false, 0, false, 0},
    {"written_form", "\x02\nKT5510F\nFuse...*\nQF00336*\nL00000 0*\nC02DC*\n", true, 336, true,
     0x02DC},
    {"lower_case_hex", "*QF2194*C10a9*", true, 2194, true, 0x10A9},
    {"blanks_around_values", "*\r\nQF2194 *\r\nC 2DA1 \r\n*", true, 2194, true, 0x2DA1},
    {"fewer_digits", "*C2DC*", false, 0, true, 0x02DC},
    {"first_fields_win", "*QF10*QF20*C0001*C0002*", true, 10, true, 1},
    {"header_is_not_a_field", "QF99*C1111*QF5*C2222*", true, 5, true, 0x1111},
    {"no_star_no_fields", "QF99\nC1111\n", false, 0, false, 0},
    {"unterminated_field_is_not_taken", "*QF336*C02DC", true, 336, false, 0},
    // Text after the ETX: the transmission checksum is not a C field.
    {"transmission_checksum",
     "*QF8*\x03"
     "C32B*",
     true, 8, false, 0},
    {"qp_and_qv_are_not_qf", "*QP20*QV0*QF24*", true, 24, false, 0},
    // The first field of its kind decides: one that holds nothing valid is damaged, and a later
    // one does not stand in for it.
    {"malformed_checksum_is_damaged", "*CXYZ*C12345*C0BAD*", false, 0, false, 0, false, true},
    {"letter_o_in_checksum", "*QF884*C34O8*", true, 884, false, 0, false, true},
    {"five_digit_checksum", "*QF884*C12345*", true, 884, false, 0, false, true},
    {"negative_checksum", "*QF884*C-3408*", true, 884, false, 0, false, true},
    {"checksum_with_junk", "*QF884*C3408 junk*", true, 884, false, 0, false, true},
    {"qf_without_digits", "*QF*QFx*QF7*", false, 0, false, 0, true, false},
    {"qf_letters", "*QFx*C3408*", false, 0, true, 0x3408, true, false},
    {"qf_with_junk", "*QF884 fuses*", false, 0, false, 0, true, false},
    {"huge_fuse_count_saturates", "*QF99999999999999999999*", true, 0xFFFFFFFFu, false, 0},
    {"end_of_data_byte_ends_the_data",
     "*QF8*\x1A"
     "C1234*",
     true, 8, false, 0},
};

class JedecInfoCases : public ::testing::TestWithParam<InfoCase> {};

TEST_P(JedecInfoCases, Finds) {
    const InfoCase& c = GetParam();
    JedecInfo info = Inspect(c.text);
    EXPECT_EQ(info.hasFuseCount, c.hasFuseCount);
    EXPECT_EQ(info.fuseCount, c.fuseCount);
    EXPECT_EQ(info.hasChecksum, c.hasChecksum);
    EXPECT_EQ(info.fileChecksum, c.fileChecksum);
    EXPECT_EQ(info.fuseCountDamaged, c.fuseCountDamaged);
    EXPECT_EQ(info.checksumDamaged, c.checksumDamaged);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fields, JedecInfoCases, ::testing::ValuesIn(infoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files written by other tools: each loads, and its C field is the checksum of its first QF
// fuses as the reader took them.
struct CorpusFile {
    const char* path;
    uint32_t fuseCount;
    uint16_t fileChecksum;
};

std::ostream& operator<<(std::ostream& out, const CorpusFile& f) {
    return out << f.path;
}

// Each file under restored/ is expected to give the same count and checksum as its namesake above.
const CorpusFile corpusFiles[] = {
    {"galasm__ic3_mfp.jed", 2194, 0x10A9},
    {"galasm__ic6_watchdog.jed", 5892, 0xD6E4},
    {"galette__GAL20RA10_reg.jed", 3274, 0x989B},
    {"galette__GAL22V10_arsp.jed", 5892, 0x90DE},
    {"wincupl__MECB_ChipSelect_6502_CPU.jed", 2194, 0x2DA1},
    {"wincupl__glue_logic.jed", 2194, 0x3BC7},
    {"restored/galasm__ic3_mfp.jed", 2194, 0x10A9},
    {"restored/galasm__ic6_watchdog.jed", 5892, 0xD6E4},
    {"restored/galette__GAL20RA10_reg.jed", 3274, 0x989B},
    {"restored/galette__GAL22V10_arsp.jed", 5892, 0x90DE},
    {"restored/wincupl__MECB_ChipSelect_6502_CPU.jed", 2194, 0x2DA1},
    {"restored/wincupl__glue_logic.jed", 2194, 0x3BC7},
};

class JedecCorpus : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(JedecCorpus, LoadsWithItsChecksum) {
    const CorpusFile& f = GetParam();
    std::string path = std::string(KTPROG_TEST_DATA) + "/jedec/corpus/" + f.path;
    // The filling is neither '0' nor '1', so a byte the load left alone is still recognisable in
    // the count at the end.
    std::vector<uint8_t> map(BUFFER_SIZE, 'x');
    JedecReadResult result = LoadInto(path, map);
    ASSERT_EQ(result.status, JedecReadStatus::Loaded) << path << ": error " << result.error;

    std::string text = ReadWholeFile(path);
    JedecInfo info = Inspect(text);
    // Both flags stop the test when false, because the count is used below as the number of fuses
    // to sum.
    ASSERT_TRUE(info.hasFuseCount);
    ASSERT_TRUE(info.hasChecksum);
    EXPECT_EQ(info.fuseCount, f.fuseCount);
    EXPECT_EQ(info.fileChecksum, f.fileChecksum);
    EXPECT_EQ(FuseChecksum(map.data(), info.fuseCount), info.fileChecksum);
    // The map was taken from the file, not left as it was.
    EXPECT_EQ(std::count(map.begin(), map.end(), 'x'), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, JedecCorpus, ::testing::ValuesIn(corpusFiles),
                         [](const auto& info) {
                             // Test names allow no slashes or dots, so
                             // "restored/galasm__ic3_mfp.jed" becomes
                             // "restored_galasm__ic3_mfp_jed".
                             std::string name = info.param.path;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace

/*
 * Checks how JEDEC text becomes a fuse map, one character '0' or '1' per fuse, and what happens to
 * the map when reading fails. The same parser is fed in three ways: from memory through Parse,
 * from real files through LoadInto, and from read functions that deliver chosen pieces, errors or
 * endless data. Maps start filled with 'x', so a cleared buffer can be told from an untouched one.
 * A successful load must replace the whole buffer; a failed one must report its status and error
 * and leave each 'x' in place.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/fuse_map.h"
#include "jedec/jedec_reader.h"
#include "jedec_fixture.h"
#include "platform/system/files.h"

using namespace std::string_literals;

namespace {

// Fuses that differ from the background: `fuses` from `address` on.
struct Run {
    // Index of the first fuse in the map. ExpectedMap does not check it, so a run has to lie
    // inside the buffer.
    int address;
    std::string fuses;
};

// Runs are laid over the background in order, so a later run wins where two overlap.
std::vector<uint8_t> ExpectedMap(char background, const std::vector<Run>& runs) {
    std::vector<uint8_t> map(BUFFER_SIZE, static_cast<uint8_t>(background));
    for (const Run& run : runs)
        for (size_t i = 0; i < run.fuses.size(); ++i) map[run.address + i] = run.fuses[i];
    return map;
}

// The first fuse where two maps differ, for a readable failure.
std::string FirstDifference(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got) {
    // Walks the length of `want` only, so `got` must be at least as long.
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i])
            return "fuse " + std::to_string(i) + ": want '" + char(want[i]) + "', got '" +
                   char(got[i]) + "'";
    // An empty result means the maps agree, which is why the tests compare it with "".
    return "";
}

// The parser gets a buffer full of 'x', so a byte it fails to clear shows up as a difference from
// either background.
std::vector<uint8_t> Parse(const std::string& text) {
    std::vector<uint8_t> map(BUFFER_SIZE, 'x');
    ParseJedec(Bytes(text), text.size(), map.data());
    return map;
}

struct ReaderCase {
    const char* name;
    // A std::string can hold zero bytes, but a plain literal ends at its first one; the row with
    // zero bytes therefore uses the s suffix.
    std::string text;
    // What fuses outside the runs must hold: '0' after clearing, '1' where an F1 field took
    // effect.
    char background;
    // Only fuses that land in the buffer are listed. "L-2 0110" puts its first two fuses at -2 and
    // -1, where they are dropped, and leaves "10" at 0.
    std::vector<Run> runs;
};

std::ostream& operator<<(std::ostream& out, const ReaderCase& c) {
    return out << c.name;
}

// Addresses wrap at 32 bits: 4294967295 acts as -1, so of the fuses "01" the 0 is dropped and the
// 1 lands at 0, while 99999999999999 wraps to 276447231, far past the buffer. An address keeps 15
// characters and swallows the sixteenth: after 14 zeros, "7911" gives address 7, loses the 9 and
// leaves "11" as fuses. K digits give four fuses each, highest bit first, so A5 at 4 fills 4 to 11
// with 10100101.
const ReaderCase readerCases[] = {
    // Header and field loop.
    {"empty_file", "", '0', {}},
    {"no_star_is_all_header", "L0 1111\nF1\n", '0', {}},
    {"header_runs_to_first_star", "\x02\nKT5510F L5 1\nF1 comment*L0 1*", '0', {{0, "1"}}},
    {"blanks_and_stars_between_fields", "* \t\r\n**L0 1*\n\n*", '0', {{0, "1"}}},
    {"skipped_fields",
     "\x02\nX*\nQF00336*\nN note L9 1*G0*V0001 0101*P 1 2 3*C1234*X0*J1 2*\nL00001 1*\x03"
     "ABCD",
     '0',
     {{1, "1"}}},
    {"junk_bytes_start_other_fields",
     "*\x03\x0b\x0c"
     "9\x80\xff junk*L0 1*",
     '0',
     {{0, "1"}}},
    {"junk_byte_swallows_following_field", "*\x80L0 1*", '0', {}},
    {"digit_starts_other_field", "*9L0 1*L1 1*", '0', {{1, "1"}}},

    // F.
    {"f1_sets_everything", "*F1*", '1', {}},
    {"f0_changes_nothing", "*F0*", '0', {}},
    {"lower_case_f", "*f1*", '1', {}},
    {"f1_then_l", "*F1*L0 0000*", '1', {{0, "0000"}}},
    {"f1_after_l_overrides_it", "*L0 0000*F1*", '1', {}},
    {"f0_after_l_keeps_it", "*L0 1111*F0*", '0', {{0, "1111"}}},
    {"f_digit_then_rest_skipped", "*F0 1 L5 1*L0 1*", '0', {{0, "1"}}},
    // An F ended directly by '*' takes the '*' as its digit and reads on to the next '*'.
    {"f_without_digit_reads_into_next_field", "*F*1*L0 1*", '0', {{0, "1"}}},

    // L.
    {"l_spaces_and_line_breaks_do_not_advance", "*L00010 1 1\r\n0 1*", '0', {{10, "1101"}}},
    {"lower_case_l", "*l3 11*", '0', {{3, "11"}}},
    {"l_other_characters_ignored", "*L0 1x2 0a1 9*", '0', {{0, "101"}}},
    {"l_at_end_of_buffer", "*L16382 1111*", '0', {{16382, "11"}}},
    {"l_at_16384_dropped", "*L16384 1*", '0', {}},
    {"l_negative_address", "*L-2 0110*", '0', {{0, "10"}}},
    {"l_plus_sign", "*L+5 1*", '0', {{5, "1"}}},
    {"l_digits_then_letters", "*L12AB 1*", '0', {{12, "1"}}},
    {"l_letters_only_is_zero", "*LAB12 1*", '0', {{0, "1"}}},
    {"l_empty_address", "*L 1*", '0', {{0, "1"}}},
    {"l_address_ended_by_cr", "*L7\r\n1*", '0', {{7, "1"}}},
    {"l_address_ended_by_lf", "*L7\n1*", '0', {{7, "1"}}},
    {"l_address_ended_by_tab", "*L7\t1*", '0', {{7, "1"}}},
    {"l_address_cut_at_15_characters", "*L" + std::string(15, '0') + "123 1*", '0', {{0, "1"}}},
    {"l_sixteenth_character_dropped", "*L" + std::string(14, '0') + "51 01*", '0', {{5, "01"}}},
    // The address ends at the sixteenth character even when no blank follows it.
    {"l_address_ends_at_sixteenth_character",
     "*L" + std::string(14, '0') + "7911*",
     '0',
     {{7, "11"}}},
    {"l_address_wraps_to_zero", "*L4294967296 1*", '0', {{0, "1"}}},
    {"l_address_wraps_past_top", "*L4294967295 01*", '0', {{0, "1"}}},
    {"l_negative_of_wrapped_value", "*L-4294967295 1*", '0', {{1, "1"}}},
    {"l_address_2_to_31_dropped", "*L2147483648 1111*", '0', {}},
    {"l_very_long_address_wraps", "*L99999999999999 1*", '0', {}},
    {"l_very_negative_address", "*L-99999999999999 1*", '0', {}},
    // An address ended directly by '*' reads its fuses on into the next field.
    {"l_address_ended_by_star", "*L5*1*L0 1*", '0', {{0, "1"}, {5, "1"}}},

    // K.
    {"k_hex_digits_msb_first", "*K00004 A5*", '0', {{4, "10100101"}}},
    {"k_lower_case", "*k00004 a5*", '0', {{4, "10100101"}}},
    {"k_other_characters_ignored", "*K0 G1 \r\nz*", '0', {{0, "0001"}}},
    {"k_after_f1", "*F1*K2 0*", '1', {{2, "0000"}}},
    {"k_at_end_of_buffer", "*K16380 FF*", '0', {{16380, "1111"}}},
    {"k_negative_address", "*K-4 0F*", '0', {{0, "1111"}}},

    // E and U: the bits go nowhere; the fields only have to end in the right place.
    {"e_binary_ends_at_line_break", "*E0101\r\nL0 1*", '0', {{0, "1"}}},
    {"e_binary_space_form", "*E 01 01**L0 1*", '0', {{0, "1"}}},
    {"e_binary_ends_at_tab", "*E1\tL0 1*", '0', {{0, "1"}}},
    {"lower_case_e", "*e 01\nL0 1*", '0', {{0, "1"}}},
    {"e_binary_128_bits_from_form_byte", "*E" + std::string(128, '0') + "L0 1*", '0', {{0, "1"}}},
    // 127 bits: the 0 of "L0" is the 128th bit and the L is not a field.
    {"e_binary_127_bits", "*E" + std::string(127, '0') + "L0 1*", '0', {}},
    {"e_binary_128_bits_after_space", "*E " + std::string(128, '1') + "L0 1*", '0', {{0, "1"}}},
    // Cut at 128 bits, the F after the 32nd digit would start an F field with the digit 1.
    {"e_hex_runs_past_128_bits", "*EH" + std::string(32, '0') + "F1 L5 1\nL0 1*", '0', {{0, "1"}}},
    {"e_lower_case_hex_form", "*Eh0f L5 1\nL0 1*", '0', {{0, "1"}}},
    {"e_a_is_no_form", "*EAL0 1*", '0', {{0, "1"}}},
    {"e_other_form_byte_is_no_form", "*EXL0 1*", '0', {{0, "1"}}},
    {"e_end_of_data_form_byte_inside_file", "*E\x1AL0 1*", '0', {{0, "1"}}},
    {"e_end_of_data_ends_only_the_field", "*E01\x1AL0 1*", '0', {{0, "1"}}},
    {"e_at_end_of_file", "*F1*E01", '1', {}},
    {"u_ascii_spaces_do_not_end_it", "*UA HELLO L9 1\nL0 1*", '0', {{0, "1"}}},
    {"u_ascii_not_cut_at_16_characters",
     "*UA" + std::string(20, 'X') + "L5 1\nL0 1*",
     '0',
     {{0, "1"}}},
    {"u_ascii_ends_at_star", "*UAL5 1*L0 1*", '0', {{0, "1"}}},
    {"u_ascii_skips_control_bytes", "*UA\x01\x7f\x80L5 1\rL0 1*", '0', {{0, "1"}}},
    {"u_ascii_lower_case_a_is_no_form", "*UaL0 1*", '0', {{0, "1"}}},
    {"u_binary", "*U1 0 1\nL0 1*", '0', {{0, "1"}}},
    {"u_hex", "*UH0123456789ABCDEF0123456789ABCDEF0123 L5\nL0 1*", '0', {{0, "1"}}},
    {"lower_case_u", "*u 1\nL0 1*", '0', {{0, "1"}}},
    {"u_end_of_data_ends_only_the_field", "*UA ab\x1AL0 1*", '0', {{0, "1"}}},

    // The end-of-data byte inside the file.
    {"end_of_data_in_header", "\x1A*L0 1*", '0', {}},
    {"end_of_data_in_field_loop", "*L0 1*\x1AL1 1*", '0', {{0, "1"}}},
    {"end_of_data_as_f_digit",
     "*F\x1A"
     "1*",
     '0',
     {}},
    {"end_of_data_in_f_field", "*F1 \x1A*L0 0*", '1', {}},
    {"end_of_data_in_l_address",
     "*L1\x1A"
     "2 1*",
     '0',
     {}},
    {"end_of_data_in_l_data",
     "*L0 1\x1A"
     "1*",
     '0',
     {{0, "1"}}},
    {"end_of_data_in_k_data",
     "*K0 F\x1A"
     "F*",
     '0',
     {{0, "1111"}}},
    {"end_of_data_in_other_field", "*N note \x1A *L0 1*", '0', {}},

    // Other bytes are data like any other.
    {"nul_bytes", "\0*\0L0 1*L1\0 1*"s, '0', {{1, "1"}}},
};

class JedecReaderCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(JedecReaderCases, Parses) {
    const ReaderCase& c = GetParam();
    std::vector<uint8_t> want = ExpectedMap(c.background, c.runs);
    std::vector<uint8_t> got = Parse(c.text);
    EXPECT_EQ(FirstDifference(want, got), "");
}

// The row names serve as test names, so a new row needs a unique one made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Fields, JedecReaderCases, ::testing::ValuesIn(readerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file of several read blocks whose fields straddle the block edges.
std::string LongFile(std::vector<uint8_t>& map) {
    // Whatever the caller's map held is discarded, so the same vector can be passed again and
    // again.
    map.assign(BUFFER_SIZE, '0');
    std::string text = "\x02\nlong file*\n";
    const std::string row = "1011001110";
    // Rows of 10 fuses start 17 apart, which leaves seven '0' fuses between them, so a row stored
    // at a shifted address shows. The bound keeps the last row whole.
    for (int address = 0; address + 10 <= BUFFER_SIZE; address += 17) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "L%05d ", address);
        text += prefix + row + "*\n";
        for (int i = 0; i < 10; ++i) map[address + i] = row[i];
    }
    return text;
}

TEST(JedecReader, ManyBlocks) {
    std::vector<uint8_t> want;
    std::string text = LongFile(want);
    // Guards the test's purpose: a smaller buffer would give a text too short to cover more than
    // five blocks.
    ASSERT_GT(text.size(), 5u * 3072u);
    EXPECT_EQ(FirstDifference(want, Parse(text)), "");
}

TEST(JedecReader, ClearsTheWholeBuffer) {
    std::vector<uint8_t> map(BUFFER_SIZE, 'x');
    // A null pointer with length 0 is an accepted empty input, and it still has to clear the
    // buffer.
    ParseJedec(nullptr, 0, map.data());
    EXPECT_EQ(FirstDifference(ExpectedMap('0', {}), map), "");
}

// The file's length at and around multiples of the block: the last byte is read, nothing after.
class JedecFileLength : public JedecCoreTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(JedecFileLength, ReadsToTheLastByte) {
    size_t length = GetParam();
    std::string text = "*L00100 ";
    // Blanks pad the L field so that its single fuse is the last byte of the file. For 3073 that
    // is 8 bytes of field start, 3064 blanks and the "1", alone in the second block. The length
    // must be at least 9, or the unsigned subtraction wraps.
    text += std::string(length - text.size() - 1, ' ') + "1";
    ASSERT_EQ(text.size(), length);
    std::string path = scratch.File("length.jed");
    WriteWholeFile(path, text);

    std::vector<uint8_t> map(BUFFER_SIZE, 'x');
    JedecReadResult result = LoadInto(path, map);
    EXPECT_EQ(result.status, JedecReadStatus::Loaded);
    EXPECT_EQ(FirstDifference(ExpectedMap('0', {{100, "1"}}), map), "");
    // Parsing the same text from memory must give the same map, so the block reading adds and
    // loses nothing.
    EXPECT_EQ(FirstDifference(ExpectedMap('0', {{100, "1"}}), Parse(text)), "");
}

// One byte below, exactly at and one byte above one block and two blocks.
INSTANTIATE_TEST_SUITE_P(Blocks, JedecFileLength,
                         ::testing::Values(3071, 3072, 3073, 6143, 6144, 6145));

// Tests hand a copy of `before` to the load: after a failure the copy must still equal it, after a
// success no 'x' may be left.
class JedecLoad : public JedecCoreTest {
  protected:
    // A map the load must not touch when it fails.
    std::vector<uint8_t> before = std::vector<uint8_t>(BUFFER_SIZE, 'x');
};

TEST_F(JedecLoad, ReplacesTheBuffer) {
    std::string path = scratch.File("ok.jed");
    WriteWholeFile(path, "\x02\nX*L3 1*\x03");
    std::vector<uint8_t> map = before;
    JedecReadResult result = LoadInto(path, map);
    EXPECT_EQ(result.status, JedecReadStatus::Loaded);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(FirstDifference(ExpectedMap('0', {{3, "1"}}), map), "");
}

// The text that ManyBlocks parses in one piece comes from a real file here, so fields cut by a
// block edge must be joined again.
TEST_F(JedecLoad, ManyBlocksFromFile) {
    std::vector<uint8_t> want;
    std::string path = scratch.File("long.jed");
    WriteWholeFile(path, LongFile(want));
    std::vector<uint8_t> map = before;
    EXPECT_EQ(LoadInto(path, map).status, JedecReadStatus::Loaded);
    EXPECT_EQ(FirstDifference(want, map), "");
}

TEST_F(JedecLoad, MissingFileLeavesTheBuffer) {
    std::vector<uint8_t> map = before;
    JedecReadResult result = LoadInto(scratch.File("missing.jed"), map);
    EXPECT_EQ(result.status, JedecReadStatus::NotOpened);
    EXPECT_EQ(result.error, ENOENT);
    // LoadInto copies the buffer into a fuse map and back whatever the status, so equality here
    // shows that the load left the fuse map alone.
    EXPECT_EQ(map, before);
}

TEST_F(JedecLoad, DirectoryIsNotOpened) {
    std::vector<uint8_t> map = before;
    JedecReadResult result = LoadInto(scratch.Path(), map);
    EXPECT_EQ(result.status, JedecReadStatus::NotOpened);
    // Linux lets a directory be opened for reading and reports EISDIR only on the read, yet the
    // result must count as not opened.
    EXPECT_EQ(result.error, EISDIR);
    EXPECT_EQ(map, before);
}

// A file that opens but whose read fails: the process's own memory file at address 0.
TEST_F(JedecLoad, ReadErrorFromTheSystemLeavesTheBuffer) {
    std::vector<uint8_t> map = before;
    JedecReadResult result = LoadInto("/proc/self/mem", map);
    // Where the file cannot be opened there is no read to fail, so the test is skipped.
    if (result.status == JedecReadStatus::NotOpened) GTEST_SKIP() << "no /proc/self/mem here";
    EXPECT_EQ(result.status, JedecReadStatus::ReadFailed);
    EXPECT_EQ(result.error, EIO);
    EXPECT_EQ(map, before);
}

// A source standing in for a file: delivers `text` at most `chunk` bytes a read, then fails
// with `error` after `failAfter` bytes if that is set.
struct FakeFile {
    std::string text;
    // Must not be 0, because a read of 0 bytes means the end of the file.
    size_t chunk;
    // The default is larger than any offset reached, so such a source does not fail.
    size_t failAfter = std::string::npos;
    int error = EIO;
    // Advances with each read. Callers pass the object through std::ref so that the reads work on
    // it and not on a copy.
    size_t offset = 0;

    // Keeps the contract of the system's read: the number of bytes, 0 at the end, or -1 with errno
    // set.
    ssize_t operator()(void* data, size_t size) {
        if (offset >= failAfter) {
            errno = error;
            return -1;
        }
        // Bytes before the failure point are still delivered, and the error comes with the next
        // call. With a chunk of 3072 and a failure after 3073, full-block requests get 3072 bytes,
        // then 1, then -1.
        size_t n = std::min({size, chunk, text.size() - offset, failAfter - offset});
        std::memcpy(data, text.data() + offset, n);
        offset += n;
        return static_cast<ssize_t>(n);
    }
};

// Short reads that are not the end (a pipe) must not cut the file.
TEST_F(JedecLoad, ShortReadsAreNotTheEnd) {
    std::vector<uint8_t> want;
    // LongFile fills `want` while it builds the text. Reads of 1000 bytes do not divide a block of
    // 3072 evenly, so a block has to be gathered from several reads.
    FakeFile file{LongFile(want), 1000};
    std::vector<uint8_t> map = before;
    EXPECT_EQ(LoadJedec(std::ref(file), map.data()).status, JedecReadStatus::Loaded);
    EXPECT_EQ(FirstDifference(want, map), "");

    FakeFile trickle{LongFile(want), 1};
    // The first load replaced the map, so the 'x' filling is restored before the second one.
    map = before;
    EXPECT_EQ(LoadJedec(std::ref(trickle), map.data()).status, JedecReadStatus::Loaded);
    EXPECT_EQ(FirstDifference(want, map), "");
}

TEST_F(JedecLoad, ReadErrorInMidFileLeavesTheBuffer) {
    std::vector<uint8_t> want;
    // Failures before the first byte, inside the first block, at its edge, one byte into the
    // second and after two blocks. By 6144 bytes, 322 complete rows have been delivered, and none
    // of their fuses may show in the map.
    for (size_t failAfter : {size_t{0}, size_t{100}, size_t{3072}, size_t{3073}, size_t{6144}}) {
        SCOPED_TRACE(failAfter);
        FakeFile file{LongFile(want), 3072, failAfter, EIO};
        std::vector<uint8_t> map = before;
        JedecReadResult result = LoadJedec(std::ref(file), map.data());
        EXPECT_EQ(result.status, JedecReadStatus::ReadFailed);
        EXPECT_EQ(result.error, EIO);
        EXPECT_EQ(map, before);
    }
}

// The parse ends at an end-of-data byte before the failing read is ever made.
TEST_F(JedecLoad, EndOfDataByteBeforeAFailingRead) {
    // The text is 4007 bytes long and the source fails after 3072, so a loader that fetched the
    // whole file before parsing would meet the error.
    FakeFile file{"*L2 1*\x1A" + std::string(4000, ' '), 3072, 3072, EIO};
    std::vector<uint8_t> map = before;
    EXPECT_EQ(LoadJedec(std::ref(file), map.data()).status, JedecReadStatus::Loaded);
    EXPECT_EQ(FirstDifference(ExpectedMap('0', {{2, "1"}}), map), "");
}

// Once a read has found the end, nothing more is asked of the file (a terminal could deliver
// more after its end).
TEST_F(JedecLoad, NothingIsReadAfterTheEnd) {
    int calls = 0;
    std::string text = "*L0 1*";
    JedecBlockRead read = [&](void* data, size_t size) -> ssize_t {
        ++calls;
        if (calls == 1) {
            std::memcpy(data, text.data(), std::min(size, text.size()));
            return static_cast<ssize_t>(std::min(size, text.size()));
        }
        // The second call reports the end. A third would deliver an F1 field, which would turn the
        // background to '1' and so show in the map as well as in the count.
        if (calls != 3) return 0;
        std::memcpy(data, "*F1*", std::min<size_t>(size, 4));  // more after the end
        return static_cast<ssize_t>(std::min<size_t>(size, 4));
    };
    std::vector<uint8_t> map = before;
    EXPECT_EQ(LoadJedec(read, map.data()).status, JedecReadStatus::Loaded);
    // Six bytes are a short read and not yet the end, so a second call is needed to find it.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(FirstDifference(ExpectedMap('0', {{0, "1"}}), map), "");
}

// A failed load in between does not disturb the next one.
TEST_F(JedecLoad, LoadAfterAFailedLoad) {
    std::vector<uint8_t> want;
    // The failure comes in the second block, after the first has been delivered in full.
    FakeFile failing{LongFile(want), 3072, 4000, EIO};
    std::vector<uint8_t> map = before;
    ASSERT_EQ(LoadJedec(std::ref(failing), map.data()).status, JedecReadStatus::ReadFailed);
    FakeFile good{"*L1 1*", 3072};
    // The map still holds 'x' from the failed load, so this load has to clear it and must show
    // none of the earlier rows.
    EXPECT_EQ(LoadJedec(std::ref(good), map.data()).status, JedecReadStatus::Loaded);
    EXPECT_EQ(FirstDifference(ExpectedMap('0', {{1, "1"}}), map), "");
}

// Inputs that are no JEDEC file: refused without waiting and without reading without end.
TEST_F(JedecLoad, APipeIsNotOpenedAndNothingWaitsForAWriter) {
    std::string fifo = scratch.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> map = before;
    // A plain open of a pipe for reading blocks until a writer appears. None does here, so a
    // loader that waited would hang the test.
    JedecReadResult result = LoadInto(fifo, map);
    EXPECT_EQ(result.status, JedecReadStatus::NotOpened);
    EXPECT_EQ(result.error, NOT_A_REGULAR_FILE);
    EXPECT_EQ(map, before);
}

TEST_F(JedecLoad, ADeviceIsNotOpened) {
    std::vector<uint8_t> map = before;
    // This device delivers zero bytes without end, so it has to be turned away by its kind and not
    // by reading to its end.
    JedecReadResult result = LoadInto("/dev/zero", map);
    EXPECT_EQ(result.status, JedecReadStatus::NotOpened);
    EXPECT_EQ(result.error, NOT_A_REGULAR_FILE);
    EXPECT_EQ(map, before);
}

TEST_F(JedecLoad, AFileLargerThanAnyFuseMapIsRefused) {
    std::string path = scratch.Write("huge.jed", "*L0 1*");
    // Extending the file by truncate needs no data written. Its first bytes are a valid field, so
    // the size alone, one byte over the limit, causes the refusal.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(JEDEC_SIZE_LIMIT) + 1), 0);
    std::vector<uint8_t> map = before;
    JedecReadResult result = LoadInto(path, map);
    // Unlike a pipe or a device, a file that is too large counts as a failed read.
    EXPECT_EQ(result.status, JedecReadStatus::ReadFailed);
    EXPECT_EQ(result.error, EFBIG);
    EXPECT_EQ(map, before);
}

TEST(JedecLoadSource, ASourceThatNeverEndsIsCutAtTheLimit) {
    size_t delivered = 0;
    JedecBlockRead endless = [&](void* out, size_t want) -> ssize_t {
        // Blanks hold neither a star nor an end-of-data byte, so nothing in the content ends the
        // parse and only the limit can.
        std::memset(out, ' ', want);
        delivered += want;
        return static_cast<ssize_t>(want);
    };
    std::vector<uint8_t> map(BUFFER_SIZE, 'x');
    JedecReadResult result = LoadJedec(endless, map.data());
    EXPECT_EQ(result.status, JedecReadStatus::ReadFailed);
    EXPECT_EQ(result.error, EFBIG);
    // The limit may be noticed only after the block that crosses it, hence one block of allowance.
    EXPECT_LE(delivered, JEDEC_SIZE_LIMIT + 3072);
    EXPECT_EQ(map, std::vector<uint8_t>(BUFFER_SIZE, 'x'));
}

}  // namespace

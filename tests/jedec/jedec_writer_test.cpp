/*
 * Checks the text that FormatJedecFile makes from a fuse map and the way SaveJedecFile puts that
 * text on disk. The formatting tests pick a type, fill map.FuseBuffer, store a checksum and
 * compare the text with golden files, expected pieces of layout or what the JEDEC reader gets
 * back. The saving tests take the formatted text as correct and look at the target instead: its
 * content, its kind, the returned status and errno, and the names left in the scratch directory.
 * The map, the device selection and the scratch directory come from the JedecCoreTest fixture.
 * Order matters when formatting: fuses first, then the checksum, then the text.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "jedec/jedec_info.h"
#include "jedec/jedec_reader.h"
#include "jedec/jedec_writer.h"
#include "jedec_fixture.h"
#include "support/permissions.h"

namespace {

std::string Golden(const std::string& name) {
    return ReadWholeFile(std::string(KTPROG_TEST_DATA) + "/jedec/" + name);
}

// The helpers write fuse characters, '0' or '1', and not bits. Fill covers the whole BUFFER_SIZE,
// beyond the fuses of the selected device, so the writer has to stop at the device's own count.
class JedecWriter : public JedecCoreTest {
  protected:
    void Fill(char fuse) { std::memset(map.FuseBuffer.data(), fuse, BUFFER_SIZE); }
    // The callback is a plain function pointer, so a lambda passed here cannot capture. The count
    // is not checked and must not exceed BUFFER_SIZE.
    void FillFirst(int count, char (*fuse)(int)) {
        for (int n = 0; n < count; ++n) map.FuseBuffer[n] = static_cast<uint8_t>(fuse(n));
    }
};

// The golden files were made from the file layout and the fixed-fuse lists by
// tests/data/jedec/make_golden.py, not by this writer.
TEST_F(JedecWriter, GoldenEveryThirdFuseCode28) {
    SelectType(0);
    // Fuses 0, 3, 6 and so on become '1', a pattern that does not line up with the 22-fuse rows:
    // row 0 starts with 1, row 1 (fuse 22) with 0. A row written from the wrong offset therefore
    // shows.
    FillFirst(BUFFER_SIZE, [](int n) { return n % 3 == 0 ? '1' : '0'; });
    // This must come after the fill and before the formatting: it forces the type's fixed fuses in
    // the map, and the golden file holds them in that form. The writer itself neither forces fuses
    // nor computes the sum.
    map.checksum = ComputeChecksum(map);
    std::string want = Golden("kt5510f_every_third.jed");
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(FormatJedecFile(map, selection.SelectedDeviceType()), want);
}

TEST_F(JedecWriter, GoldenAllSetCode16) {
    SelectType(2);
    Fill('1');
    map.checksum = ComputeChecksum(map);
    std::string want = Golden("kt5530a_all_set.jed");
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(FormatJedecFile(map, selection.SelectedDeviceType()), want);
}

TEST_F(JedecWriter, GoldenBlankWithLongName) {
    // Neither fuses nor checksum are set here, so the golden file also pins down the state
    // SelectType leaves in the map.
    SelectType(4);
    std::string want = Golden("kt5540f14_blank.jed");
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(FormatJedecFile(map, selection.SelectedDeviceType()), want);
}

TEST_F(JedecWriter, LayoutOfBothGeometries) {
    // One expected layout: the fuse count field, the start of the last row line, and the start and
    // length of the extra line that follows the rows.
    struct Shape {
        int type;
        const char* qf;
        const char* lastRow;
        const char* extra;
        size_t extraLength;
    };
    // The numbers hang together. Type 0 has rows of 22, the last at 154, so the extra line starts
    // at 154 + 22 = 176 and 176 + 160 = 336 fuses. Type 2 has rows of 52: 780 + 52 = 832, and 832
    // + 52 = 884.
    for (const Shape& s : {Shape{0, "QF00336*\n", "\nL00154 ", "\nL00176 ", 160},
                           Shape{2, "QF00884*\n", "\nL00780 ", "\nL00832 ", 52}}) {
        SCOPED_TRACE(s.type);
        SelectType(s.type);
        std::string file = FormatJedecFile(map, selection.SelectedDeviceType());
        EXPECT_NE(file.find(s.qf), std::string::npos);
        EXPECT_NE(file.find(s.lastRow), std::string::npos);
        size_t extra = file.find(s.extra);
        ASSERT_NE(extra, std::string::npos);
        // The first star after the address must come right behind the last fuse, so the line is
        // neither short nor long nor broken in two. For type 0 that is 8 characters of prefix plus
        // 160 fuses, 168 past the newline found.
        EXPECT_EQ(file.find('*', extra), extra + std::strlen(s.extra) + s.extraLength);
        EXPECT_EQ(file.find('\r'), std::string::npos);
    }
}

// The C line carries the checksum last computed, not the map's checksum at the time of saving.
TEST_F(JedecWriter, WritesTheStoredChecksum) {
    map.FuseBuffer[8] = '1';  // changed after the last computation
    map.checksum = 0xABCD;
    std::string file = FormatJedecFile(map, selection.SelectedDeviceType());
    // The C line is the last 7 characters: the letter, four digits, the star and the newline. The
    // second value, 0x0A, shows the padding with zeros to 000A.
    EXPECT_EQ(file.substr(file.size() - 7), "CABCD*\n");
    map.checksum = 0x0A;
    file = FormatJedecFile(map, selection.SelectedDeviceType());
    EXPECT_EQ(file.substr(file.size() - 7), "C000A*\n");
}

TEST_F(JedecWriter, BytesAreCopiedAsTheyAre) {
    // Characters that are no fuse states make it visible that the writer copies bytes and does not
    // turn them into 0 or 1.
    map.FuseBuffer[0] = '.';
    map.FuseBuffer[335] = 'x';
    std::string file = FormatJedecFile(map, selection.SelectedDeviceType());
    EXPECT_NE(file.find("\nL00000 .000000000000000000000*\n"), std::string::npos);
    size_t extra = file.find("\nL00176 ");
    // Fuse 335 is the last of the device and sits at 335 - 176 = 159 in the extra line, after the
    // 8 characters of "\nL00176 ".
    EXPECT_EQ(file.substr(extra + 8 + 159, 3), "x*\n");
}

TEST_F(JedecWriter, FusesBeyondTheDeviceNeverReachTheFile) {
    std::string blank = FormatJedecFile(map, selection.SelectedDeviceType());
    // The device selected by the fixture has 336 fuses, numbered 0 to 335, so the first byte
    // changed here is the first one outside it.
    std::memset(map.FuseBuffer.data() + 336, '1', BUFFER_SIZE - 336);
    EXPECT_EQ(FormatJedecFile(map, selection.SelectedDeviceType()), blank);
}

TEST_F(JedecWriter, TypeWithNoGeometryYet) {
    // Before the first SetGeometry every count is 0: an empty extra line, nothing else.
    map.fuseGeometry = {};
    map.checksum = 0;
    // The name still appears because it comes from the selected type and not from the geometry
    // cleared above.
    EXPECT_EQ(FormatJedecFile(map, selection.SelectedDeviceType()),
              "\x02\nKT5510F\nFuse map produced by universal device programmer*\nQF00000*\n"
              "L00000 *\nC0000*\n");
}

// Random maps of every type survive writing and reading back; the file describes itself.
TEST_F(JedecWriter, RoundTrip) {
    // The fixed seed gives the same maps on each run, so a type and round named in a failure can
    // be reproduced.
    std::mt19937 random(20240611);
    for (int type = 0; type < builtInCatalogue.manufacturers[0].TypeCount(); ++type) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(::testing::Message() << "type " << type << " round " << round);
            SelectType(type);
            for (int n = 0; n < BUFFER_SIZE; ++n) map.FuseBuffer[n] = (random() & 1) ? '1' : '0';
            map.checksum = ComputeChecksum(map);
            // The copy is taken after ComputeChecksum, which has by then replaced random values at
            // the fixed fuses. A copy taken earlier would differ from what the file holds.
            std::vector<uint8_t> saved(map.FuseBuffer.begin(), map.FuseBuffer.end());
            std::string file = FormatJedecFile(map, selection.SelectedDeviceType());

            // Filled with 'x' so that a byte the reader does not set shows up. Fuses up to the
            // total must match the map, and the rest of the buffer must have become '0'.
            std::vector<uint8_t> read(BUFFER_SIZE, 'x');
            ParseJedec(Bytes(file), file.size(), read.data());
            int total = map.fuseGeometry.totalFuses;
            EXPECT_TRUE(std::equal(read.begin(), read.begin() + total, saved.begin()));
            EXPECT_TRUE(
                std::all_of(read.begin() + total, read.end(), [](uint8_t b) { return b == '0'; }));

            JedecInfo info = InspectJedec(Bytes(file), file.size());
            EXPECT_TRUE(info.hasFuseCount);
            EXPECT_EQ(info.fuseCount, static_cast<uint32_t>(total));
            EXPECT_TRUE(info.hasChecksum);
            EXPECT_EQ(info.fileChecksum, map.checksum);
            // Uses just what came out of the file: the fuses read, summed over the count in its QF
            // field, must give its own C field.
            EXPECT_EQ(FuseChecksum(read.data(), info.fuseCount), info.fileChecksum);
        }
    }
}

class JedecSave : public JedecCoreTest {};

TEST_F(JedecSave, WritesTheFile) {
    std::string path = scratch.File("out.jed");
    JedecWriteResult result = SaveJedecFile(path, map, selection.SelectedDeviceType());
    EXPECT_EQ(result.status, JedecWriteStatus::Written);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(ReadWholeFile(path), FormatJedecFile(map, selection.SelectedDeviceType()));
    // The directory listing shows that no temporary file stays beside the target; several tests
    // below rely on the same check.
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"out.jed"});
}

TEST_F(JedecSave, ReplacesTheWholeOldContent) {
    std::string path = scratch.File("out.jed");
    // 5000 characters are far more than the new text has, so a save that overwrote without
    // truncating would leave a tail of 'z' and fail the checks below.
    WriteWholeFile(path, std::string(5000, 'z'));
    EXPECT_EQ(SaveJedecFile(path, map, selection.SelectedDeviceType()).status,
              JedecWriteStatus::Written);
    std::string file = ReadWholeFile(path);
    EXPECT_EQ(file, FormatJedecFile(map, selection.SelectedDeviceType()));
    EXPECT_EQ(file.back(), '\n');
}

TEST_F(JedecSave, MissingDirectoryIsNotCreated) {
    JedecWriteResult result =
        SaveJedecFile(scratch.File("no/such/dir/out.jed"), map, selection.SelectedDeviceType());
    EXPECT_EQ(result.status, JedecWriteStatus::NotCreated);
    EXPECT_EQ(result.error, ENOENT);
    // Not even the first directory of the path, "no", may have been made on the way to the
    // failure.
    EXPECT_TRUE(scratch.Names().empty());
}

TEST_F(JedecSave, ReadOnlyDirectoryIsNotCreated) {
    std::string dir = scratch.File("locked");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    std::string path = dir + "/out.jed";
    WriteWholeFile(path, "old");
    // The old file itself stays writable; it is the directory that forbids new names. The save
    // must then fail and not fall back to writing over the file in place.
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    PermissionsBind bind;
    // Root passes over mode bits, so EACCES can be expected only if they bind this process. The
    // same holds for the write-protected file further down.
    ASSERT_TRUE(bind.Holds());
    JedecWriteResult result = SaveJedecFile(path, map, selection.SelectedDeviceType());
    EXPECT_EQ(result.status, JedecWriteStatus::NotCreated);
    EXPECT_EQ(result.error, EACCES);
    EXPECT_EQ(ReadWholeFile(path), "old");
}

TEST_F(JedecSave, ALinkIsFollowedAndStaysALink) {
    std::string real = scratch.File("real.jed"), link = scratch.File("link.jed");
    WriteWholeFile(real, "old");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    ASSERT_EQ(SaveJedecFile(link, map, selection.SelectedDeviceType()).status,
              JedecWriteStatus::Written);
    // A rename onto the link's own path would put a plain file where the link was. The link must
    // survive and the new text must be in the file it points to.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadWholeFile(real), FormatJedecFile(map, selection.SelectedDeviceType()));
}

// Links in a circle lead to no file: the save fails and the link stays as it was.
TEST_F(JedecSave, ALinkInACircleIsAnErrorAndStays) {
    std::string a = scratch.File("a.jed"), b = scratch.File("b.jed");
    // The targets are relative, so each is looked up in the directory of its link: a leads to b
    // and b back to a, which the system reports as ELOOP.
    ASSERT_EQ(::symlink("b.jed", a.c_str()), 0);
    ASSERT_EQ(::symlink("a.jed", b.c_str()), 0);
    JedecWriteResult result = SaveJedecFile(a, map, selection.SelectedDeviceType());
    EXPECT_EQ(result.status, JedecWriteStatus::NotCreated);
    EXPECT_EQ(result.error, ELOOP);
    EXPECT_TRUE(std::filesystem::is_symlink(a));
    EXPECT_TRUE(std::filesystem::is_symlink(b));
    EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"a.jed", "b.jed"}));
}

// A name so long that the temporary name beside it would not fit is saved all the same.
TEST_F(JedecSave, ANameOfTheLongestLengthIsSaved) {
    // 255 bytes is the usual limit for one file name. The shorter lengths leave room for a suffix
    // of 8 or 5 characters, the longest for none. Each round removes its file, so the listing
    // holds one name.
    for (size_t length : {247u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".jed";
        const std::string path = scratch.File(name);
        WriteWholeFile(path, "old");
        ASSERT_EQ(SaveJedecFile(path, map, selection.SelectedDeviceType()).status,
                  JedecWriteStatus::Written);
        EXPECT_EQ(ReadWholeFile(path), FormatJedecFile(map, selection.SelectedDeviceType()));
        EXPECT_EQ(scratch.Names(), std::vector<std::string>{name});
        ::unlink(path.c_str());
    }
}

TEST_F(JedecSave, AWriteProtectedFileIsNotReplaced) {
    std::string path = scratch.File("protected.jed");
    WriteWholeFile(path, "old");
    // Renaming over a file needs write permission on the directory, not on the file, so a plain
    // replacement would succeed here. The save has to respect the file's own mode and refuse.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    PermissionsBind bind;
    ASSERT_TRUE(bind.Holds());
    JedecWriteResult result = SaveJedecFile(path, map, selection.SelectedDeviceType());
    EXPECT_EQ(result.status, JedecWriteStatus::NotCreated);
    EXPECT_EQ(result.error, EACCES);
    EXPECT_EQ(ReadWholeFile(path), "old");
}

TEST_F(JedecSave, DirectoryInTheWayIsLeftAlone) {
    std::string dir = scratch.File("taken.jed");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    WriteWholeFile(dir + "/inside", "kept");
    JedecWriteResult result = SaveJedecFile(dir, map, selection.SelectedDeviceType());
    EXPECT_EQ(result.status, JedecWriteStatus::NotCreated);
    // Which errno a directory gives is left open; the caller just has to get some reason.
    EXPECT_NE(result.error, 0);
    EXPECT_EQ(ReadWholeFile(dir + "/inside"), "kept");
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"taken.jed"});
}

// A write that cannot complete (here: the file-size limit, like a full disk) keeps the old file
// and leaves no temporary file behind.
TEST_F(JedecSave, FailedWriteKeepsTheOldFile) {
    std::string path = scratch.File("out.jed");
    WriteWholeFile(path, "old content");
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // The limit lies below the roughly 500 bytes of the file, so the failure comes in mid-write.
    // Only the soft limit is lowered, which lets an unprivileged process raise it again
    // afterwards.
    small.rlim_cur = 100;
    // SIGXFSZ ends the process by default. Ignored, it lets the write fail with EFBIG, so this has
    // to happen before the limit is set.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // No assertion may stand between this call and the two that restore limit and handler: both
    // are process-wide, and an early return would carry them into later tests.
    JedecWriteResult result = SaveJedecFile(path, map, selection.SelectedDeviceType());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    // NotWritten, unlike NotCreated in the tests above, means the output could be opened but its
    // content could not be completed.
    EXPECT_EQ(result.status, JedecWriteStatus::NotWritten);
    EXPECT_EQ(result.error, EFBIG);
    EXPECT_EQ(ReadWholeFile(path), "old content");
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"out.jed"});
}

// Targets that are no plain file of this user: each ends as its kind allows, and nothing is
// left beside it.
TEST_F(JedecSave, ADanglingLinkLeadsToTheFileItNames) {
    std::string real = scratch.File("new.jed"), link = scratch.File("link.jed");
    // The name counts from the link's directory and not from the working directory, and the target
    // has to be worked out although it does not exist.
    ASSERT_EQ(::symlink("new.jed", link.c_str()), 0);  // relative, to a file not there yet
    ASSERT_EQ(SaveJedecFile(link, map, selection.SelectedDeviceType()).status,
              JedecWriteStatus::Written);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadWholeFile(real), FormatJedecFile(map, selection.SelectedDeviceType()));
}

TEST_F(JedecSave, AFileWithSeveralNamesIsWrittenInPlace) {
    std::string path = scratch.File("out.jed"), other = scratch.File("other-name.jed");
    WriteWholeFile(path, "old");
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_EQ(SaveJedecFile(path, map, selection.SelectedDeviceType()).status,
              JedecWriteStatus::Written);
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A replacement by rename would give this name a new inode and leave the other name with the
    // old text. The same inode and a link count of 2 show that both still share one file.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(ReadWholeFile(other), FormatJedecFile(map, selection.SelectedDeviceType()));
    EXPECT_EQ(scratch.Names().size(), 2u) << "a temporary file was left";
}

TEST_F(JedecSave, AReplacedFileKeepsItsModeAndOwner) {
    std::string path = scratch.File("out.jed");
    WriteWholeFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // As root the file can belong to somebody else; otherwise it keeps this user as its owner.
    const uid_t owner = ::geteuid() == 0 ? 4321 : ::geteuid();
    const gid_t group = ::geteuid() == 0 ? 4321 : ::getegid();
    // A file put in place by rename starts with the owner and mode of its creation, so the save
    // has to carry over the old ones. Without root this call sets the ids the process already has.
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(SaveJedecFile(path, map, selection.SelectedDeviceType()).status,
              JedecWriteStatus::Written);
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(ReadWholeFile(path), FormatJedecFile(map, selection.SelectedDeviceType()));
}

TEST_F(JedecSave, ADeviceIsWrittenInPlaceAndNotReplaced) {
    ASSERT_EQ(SaveJedecFile("/dev/null", map, selection.SelectedDeviceType()).status,
              JedecWriteStatus::Written);
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    // Replacing by rename, which root could do, would turn the device into a plain file; it must
    // still be a character device.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(JedecSave, APipeIsWrittenToItsReaderAndOneWithoutAReaderFailsAtOnce) {
    std::string fifo = scratch.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing normally waits for a reader. ENXIO is what a non-blocking open
    // gives when there is none, so the save returns and does not hang.
    JedecWriteResult lonely = SaveJedecFile(fifo, map, selection.SelectedDeviceType());
    EXPECT_EQ(lonely.status, JedecWriteStatus::NotCreated);
    EXPECT_EQ(lonely.error, ENXIO);

    // O_NONBLOCK lets this open return before there is a writer. The reader must be open before
    // the save starts.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(SaveJedecFile(fifo, map, selection.SelectedDeviceType()).status,
              JedecWriteStatus::Written);
    // One thread does both sides: the text of about 500 bytes fits in the pipe's buffer, so the
    // save finishes before anything is read, and a single read into the larger buffer gets it
    // whole.
    std::string got(8192, '\0');
    ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    ASSERT_GT(n, 0);
    got.resize(static_cast<size_t>(n));
    EXPECT_EQ(got, FormatJedecFile(map, selection.SelectedDeviceType()));
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"pipe"});
}

}  // namespace

/*
 * Checks how four stored numbers, the port, manufacturer, type and baud rate indexes, are read,
 * applied, saved and located on disk. ParseSettings turns the text into values, ApplySettings
 * checks them against the ports and the catalogue, and LoadSettings does both for a file;
 * FormatSettings and SaveSettings go the other way. Tests on SettingsFile keep these values in the
 * fixture, and since a load changes only what the file validly gives, they reset them before
 * loading again. The last part covers where the file lies: beside the program if that directory is
 * writable, else in the user's configuration directory.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/system/files.h"
#include "platform/system/system.h"
#include "settings/settings.h"
#include "support/permissions.h"
#include "support/temp_dir.h"

namespace {

std::string ReadAll(const std::string& path) {
    return ReadFile(path);
}

// A program "installed" in a directory of its own, with the values start-up begins with.
class SettingsFile : public ::testing::Test {
  protected:
    // The program's path is made up and no such file is created; it serves to put the settings
    // path inside the temporary directory.
    void SetUp() override { paths = FindProgramPaths(dir.File("KT_FTG1.EXE")); }
    void Write(const std::string& content) { WriteFile(paths.settingsPath, content); }
    // Works on top of the values the fixture holds: what the file lacks or gives out of range
    // stays as it was. Call Fresh first to see what a new start would make of the file.
    void Load() { LoadSettings(paths.settingsPath, ports, linkSettings, selection); }
    bool Save() { return SaveSettings(paths.settingsPath, linkSettings, selection); }
    // Fresh values, as a new start of the program has them.
    void Fresh() {
        linkSettings = LinkSettings{};
        selection = Selection{};
        ports = PortTable{};
    }

    TempDir dir;
    ProgramPaths paths;
    PortTable ports;
    LinkSettings linkSettings;
    Selection selection;
};

// One settings file and the values expected after loading it. All three are indexes from 0, so
// port 1 is COM2; with nothing usable in the file they are 1, 0 and 3 for port, type and baud
// rate.
struct LoadCase {
    const char* name;
    const char* content;  // nullptr: no file
    // Which of the four ports exist. A chosen port that is absent gives way to one that is
    // present: a stored 3 with ports {0, 1, 1, 0} becomes 1. With no port at all the index stays
    // 1.
    int16_t present[4];
    int port, type, baud;
};

TEST_F(SettingsFile, LoadAppliesEachValueInRangeThenFallsBackToAPresentPort) {
    // The values are read in the order port, manufacturer, type, baud rate, with any white space
    // between them. One out of range is skipped alone: "A" is read as hex 10, no valid port, yet
    // the type 2 and baud rate 1 after it apply. Text that is no number ends the reading, so "2,
    // x, 3, 0" gives the port and nothing more.
    const LoadCase cases[] = {
        {"no file", nullptr, {1, 1, 1, 1}, 1, 0, 3},
        {"no file, COM2 absent", nullptr, {0, 0, 1, 1}, 2, 0, 3},
        {"no file, no port at all", nullptr, {0, 0, 0, 0}, 1, 0, 3},
        {"all four lines", "3\r\n0\r\n4\r\n0\r\n", {1, 1, 1, 1}, 3, 4, 0},
        {"stored port absent", "3\r\n0\r\n4\r\n0\r\n", {0, 1, 1, 0}, 1, 4, 0},
        {"hex digit A is out of range", "A\r\n0\r\n2\r\n1\r\n", {1, 1, 1, 1}, 1, 2, 1},
        {"type 6 ignored", "0\r\n0\r\n6\r\n2\r\n", {1, 1, 1, 1}, 0, 0, 2},
        {"baud 4 ignored", "0\r\n0\r\n1\r\n4\r\n", {1, 1, 1, 1}, 0, 1, 3},
        {"negative values ignored", "-1\r\n-1\r\n-1\r\n-1\r\n", {1, 1, 1, 1}, 1, 0, 3},
        {"manufacturer 1 ignored, the rest applies", "2\r\n1\r\n3\r\n0\r\n", {1, 1, 1, 1}, 2, 3, 0},
        {"only a port", "2", {1, 1, 1, 1}, 2, 0, 3},
        {"bare line feeds", "0\n0\n5\n1\n", {1, 1, 1, 1}, 0, 5, 1},
        {"blanks between values", "3 0 2 2", {1, 1, 1, 1}, 3, 2, 2},
        {"garbage stops the parse", "2\r\nx\r\n3\r\n0\r\n", {1, 1, 1, 1}, 2, 0, 3},
        {"empty file", "", {1, 1, 1, 1}, 1, 0, 3},
        {"huge numbers are out of range",
         "FFFFFFFFFFFFFFFFFFFF\r\n0\r\n99999999999999999999\r\n1",
         {1, 1, 1, 1},
         1,
         0,
         1},
        {"hex prefix", "0x3\r\n0\r\n1\r\n2\r\n", {1, 1, 1, 1}, 3, 1, 2},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        for (int i = 0; i < 4; ++i) ports.portPresent[i] = c.present[i];
        // The rows share one directory, so a row without a file would otherwise load the file of
        // an earlier row.
        std::remove(paths.settingsPath.c_str());
        if (c.content) Write(c.content);
        Load();
        EXPECT_EQ(linkSettings.portIndex, c.port);
        // Zero in each row, also where the file says 1: the built-in catalogue has no manufacturer
        // at that index, and the values after it still apply.
        EXPECT_EQ(selection.selectedManufacturer, 0);
        EXPECT_EQ(selection.SelectedTypeIndex(), c.type);
        EXPECT_EQ(linkSettings.baudIndex, c.baud);
    }
}

// The type index is checked against the catalogue the selection is made on: type 6 is out of
// range in the built-in one and the seventh type of a catalogue that has one.
TEST(Settings, TheTypeIndexFollowsTheCataloguesSize) {
    std::vector<DeviceType> types(std::begin(ketrovaTypes), std::end(ketrovaTypes));
    // The built-in types have the indexes 0 to 5, so this copy becomes index 6. It gets a name of
    // its own so that the test can tell which type was selected.
    types.push_back(ketrovaTypes[2]);
    std::snprintf(types.back().name, sizeof types.back().name, "KT5560F20 (20 PIN)");
    const Manufacturer maker{"KETROVA", types};
    // A span refers to the manufacturer without owning it; `maker` is a local declared earlier and
    // so outlives the catalogue.
    const Catalogue seven{std::span<const Manufacturer>(&maker, 1)};
    // 12 is the length of the text: four lines of one digit, a carriage return and a line feed.
    // Parsing does not look at the catalogue, so the same result can be applied to both
    // selections.
    const ParsedSettings typeSix = ParseSettings("0\r\n0\r\n6\r\n2\r\n", 12);
    LinkSettings link;
    Selection builtIn;
    ApplySettings(typeSix, PortTable{}, link, builtIn);
    EXPECT_EQ(builtIn.SelectedTypeIndex(), 0);
    Selection own(seven);
    ApplySettings(typeSix, PortTable{}, link, own);
    EXPECT_EQ(own.SelectedTypeIndex(), 6);
    EXPECT_STREQ(own.SelectedDeviceType().name, "KT5560F20 (20 PIN)");
    EXPECT_EQ(FormatSettings(link, own), "0\r\n0\r\n6\r\n2\r\n");
    const ParsedSettings typeSeven = ParseSettings("0\r\n0\r\n7\r\n2\r\n", 12);
    ApplySettings(typeSeven, PortTable{}, link, own);
    // Index 7 is past the end of seven types, and an index out of range leaves the earlier
    // selection, not index 0.
    EXPECT_EQ(own.SelectedTypeIndex(), 6);
}

TEST_F(SettingsFile, OnlyTheFirst128BytesAreRead) {
    // The 127 blanks make the "3" the 128th byte. The type 2 that follows is beyond the limit, so
    // the type stays 0.
    Write(std::string(127, ' ') + "3\r\n0\r\n2\r\n1\r\n");
    Load();
    EXPECT_EQ(linkSettings.portIndex, 3);  // the 128th byte is read; what follows it is not
    EXPECT_EQ(selection.SelectedTypeIndex(), 0);
    Write(std::string(128, ' ') + "3\r\n");
    Fresh();
    Load();
    // With one blank more the "3" is byte 129, nothing but blanks is read and the port keeps its
    // starting value.
    EXPECT_EQ(linkSettings.portIndex, 1);
}

TEST_F(SettingsFile, ANulByteEndsTheText) {
    // The length is given because a string made from the literal alone would end at the NUL. The 8
    // bytes take in the "3" behind it, which would become the type if reading went on.
    Write(std::string("2\r\n0\0 3\r\n", 8));
    Load();
    EXPECT_EQ(linkSettings.portIndex, 2);
    EXPECT_EQ(selection.SelectedTypeIndex(), 0);
}

TEST_F(SettingsFile, SaveWritesTheFourLinesExactly) {
    ASSERT_TRUE(Save());
    // The starting values, port 1, manufacturer 0, type 0 and baud rate index 3. Each line ends in
    // CR-LF, the last one too.
    EXPECT_EQ(ReadAll(paths.settingsPath), "1\r\n0\r\n0\r\n3\r\n");
    linkSettings.portIndex = 3;
    selection.SelectType(4);
    linkSettings.baudIndex = 0;
    ASSERT_TRUE(Save());
    EXPECT_EQ(ReadAll(paths.settingsPath), "3\r\n0\r\n4\r\n0\r\n");
    // Without this the members would still hold what was just saved, and the checks would pass
    // even if nothing were loaded.
    Fresh();
    Load();
    EXPECT_EQ(linkSettings.portIndex, 3);
    EXPECT_EQ(selection.SelectedTypeIndex(), 4);
    EXPECT_EQ(linkSettings.baudIndex, 0);
}

// A write-protected file in a write-protected directory (what a write-protected disk looks like
// to the user) is neither replaced nor written.
TEST_F(SettingsFile, SaveIntoAWriteProtectedPlaceFailsQuietlyAndKeepsTheOldFile) {
    Write("2\r\n0\r\n1\r\n1\r\n");
    // The file's mode forbids writing into it, and the directory's mode forbids making a new file
    // and renaming it over the old one. Both ways of saving have to be closed.
    chmod(paths.settingsPath.c_str(), 0444);
    chmod(dir.Path().c_str(), 0500);
    {
        PermissionsBind bind;
        // Root is not held back by mode bits, so the failure expected below means something only
        // once they are known to apply.
        ASSERT_TRUE(bind.Holds());
        EXPECT_FALSE(Save());
    }
    // Write permission comes back because the directory's entries cannot be removed without it.
    chmod(dir.Path().c_str(), 0700);
    EXPECT_EQ(ReadAll(paths.settingsPath), "2\r\n0\r\n1\r\n1\r\n");
}

// A pipe, a device or a directory where the file should be is never written nor waited on.
TEST_F(SettingsFile, SomethingThatIsNoFileInItsPlaceIsLeftAlone) {
    ASSERT_EQ(::mkfifo(paths.settingsPath.c_str(), 0600), 0);
    int error = 0;
    EXPECT_FALSE(SaveSettings(paths.settingsPath, linkSettings, selection, &error));
    // The error tells this refusal from a failed system call, so a caller can explain it.
    EXPECT_EQ(error, NOT_A_REGULAR_FILE);
    // With a reader waiting on the pipe it is still not written.
    const int reader = ::open(paths.settingsPath.c_str(), O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK lets the reading end open without a writer. With a reader in place, opening the
    // pipe for writing would succeed at once, so the refusal must come from what the path is and
    // not from a failed open.
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(SaveSettings(paths.settingsPath, linkSettings, selection, &error));
    EXPECT_EQ(error, NOT_A_REGULAR_FILE);
    char byte;
    // Reading a pipe that is empty and has no writer gives 0, the end of the file. A byte that had
    // been written would give 1.
    EXPECT_EQ(::read(reader, &byte, 1), 0);  // nothing came through
    ::close(reader);
    ::unlink(paths.settingsPath.c_str());
    // Writing to this device would succeed and lose the data, so it has to be recognised by its
    // kind.
    EXPECT_FALSE(SaveSettings("/dev/null", linkSettings, selection, &error));
    EXPECT_EQ(error, NOT_A_REGULAR_FILE);
}

TEST_F(SettingsFile, SaveWhereNoFileCanBeMadeFailsQuietly) {
    // Saving to a single path does not make a directory that is missing, unlike saving through
    // SettingsFiles, which makes the user's own.
    paths.settingsPath = dir.File("missing/") + SETTINGS_FILE_NAME;
    EXPECT_FALSE(Save());
    paths.settingsPath = dir.Path();  // a directory
    EXPECT_FALSE(Save());
}

// The split comes after the last backslash, colon or slash, and the separator stays with the
// directory, so that directory and name joined give the path again. A path ending in a separator
// has an empty name.
TEST(ModulePath, SplitsAfterTheLastSeparator) {
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
    } cases[] = {
        {"C:\\TOOLS\\KT_FTG1.EXE", "C:\\TOOLS\\", "KT_FTG1.EXE"},
        {"C:TEST.EXE", "C:", "TEST.EXE"},
        {"/opt/ktprog/bin/ktprog", "/opt/ktprog/bin/", "ktprog"},
        {"ktprog", "", "ktprog"},
        {"/ktprog", "/", "ktprog"},
        {"/dir/", "/dir/", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // Both results start with old text, to show that an empty part is written too and not left
        // as it was.
        std::string directory = "old", name = "old";
        SplitModulePath(c.path, directory, name);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
    // No name is cut, however long.
    std::string longName(300, 'n');
    std::string directory, name;
    SplitModulePath("/a/" + longName, directory, name);
    EXPECT_EQ(name, longName);
}

TEST(ModulePath, SettingsFileLiesBesideTheProgram) {
    ProgramPaths paths = FindProgramPaths(GetModuleFileName());
    // The path is that of the running test program, so this holds as long as the executable is
    // called settings_test.
    EXPECT_EQ(paths.programName, "settings_test");
    EXPECT_EQ(paths.settingsPath, paths.programDirectory + "KT_FTG1.DAT");
    // The closing slash is part of the directory, because the settings path is made by putting the
    // file name straight after it.
    EXPECT_EQ(paths.programDirectory.back(), '/');
    // Before the module path is split, the built-in name and a settings file in the working
    // directory.
    ProgramPaths initial;
    EXPECT_EQ(initial.programName, "KT_FTG1.EXE");
    EXPECT_EQ(initial.programDirectory, "");
    EXPECT_EQ(initial.settingsPath, "KT_FTG1.DAT");
}

// What the search is given, and the files it should name. The files to read are in order, a later
// one being read over an earlier one; there is a single file to write.
struct LocationCase {
    const char* name;
    bool writable;
    const char* xdg;
    const char* home;
    std::vector<std::string> read;
    std::string write;
};

TEST(SettingsLocation, BesideAWritableProgramElseTheUsersOwnAfterTheOneBeside) {
    const LocationCase cases[] = {
        {"a program in a folder of its own",
         true,
         "/x",
         "/home/u",
         {"/opt/kt/KT_FTG1.DAT"},
         "/opt/kt/KT_FTG1.DAT"},
        {"installed, XDG_CONFIG_HOME set",
         false,
         "/cfg",
         "/home/u",
         {"/opt/kt/KT_FTG1.DAT", "/cfg/ktprog/KT_FTG1.DAT"},
         "/cfg/ktprog/KT_FTG1.DAT"},
        {"installed, XDG_CONFIG_HOME with its slash",
         false,
         "/cfg/",
         "/home/u",
         {"/opt/kt/KT_FTG1.DAT", "/cfg/ktprog/KT_FTG1.DAT"},
         "/cfg/ktprog/KT_FTG1.DAT"},
        {"installed, no XDG_CONFIG_HOME",
         false,
         "",
         "/home/u",
         {"/opt/kt/KT_FTG1.DAT", "/home/u/.config/ktprog/KT_FTG1.DAT"},
         "/home/u/.config/ktprog/KT_FTG1.DAT"},
        {"installed, a relative XDG_CONFIG_HOME counts as none",
         false,
         "cfg",
         "/home/u",
         {"/opt/kt/KT_FTG1.DAT", "/home/u/.config/ktprog/KT_FTG1.DAT"},
         "/home/u/.config/ktprog/KT_FTG1.DAT"},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The directory and its writability are passed in, so no file is touched and /opt/kt need
        // not exist. When it is writable, the environment's values play no part and the same file
        // is read and written.
        SettingsFiles files = LocateSettingsFiles("/opt/kt/", c.writable, c.xdg, c.home);
        EXPECT_EQ(files.read, c.read);
        EXPECT_EQ(files.write, c.write);
    }
}

// The files themselves: a settings file beside a program whose directory the user cannot write
// is read, but what the program writes goes to the user's own file, which is read over it.
TEST(SettingsLocation, AFileBesideTheProgramIsReadButTheUsersOwnIsWrittenAndWins) {
    TempDir dir;
    const std::string beside = dir.Write("KT_FTG1.DAT", "3\r\n0\r\n2\r\n1\r\n");
    const std::string config = dir.File("config");
    // The temporary directory can in fact be written to; `false` makes the search treat it as an
    // installed program's. The home directory may be empty because the configuration directory is
    // given.
    SettingsFiles files = LocateSettingsFiles(dir.Path() + "/", false, config, "");
    PortTable ports;
    LinkSettings link;
    Selection selection;
    // The user's own file does not exist yet, which is no failure: port 3 and type 2 come from the
    // file beside the program.
    LoadSettings(files, ports, link, selection);
    EXPECT_EQ(link.portIndex, 3);
    EXPECT_EQ(selection.SelectedTypeIndex(), 2);

    selection.SelectType(4);
    ASSERT_TRUE(SaveSettings(files, link, selection));  // makes config/ktprog/ on the way
    // The file beside the program keeps type 2, while the user's own gets all four values,
    // including the port and baud rate that were loaded from beside.
    EXPECT_EQ(ReadFile(beside), "3\r\n0\r\n2\r\n1\r\n");
    EXPECT_EQ(ReadFile(config + "/ktprog/KT_FTG1.DAT"), "3\r\n0\r\n4\r\n1\r\n");

    // New objects, so that type 4 can come only from the files: the one beside says 2 and the
    // user's own, read after it, says 4.
    LinkSettings again;
    Selection selectionAgain;
    LoadSettings(files, ports, again, selectionAgain);
    EXPECT_EQ(selectionAgain.SelectedTypeIndex(), 4);
}

TEST(SettingsLocation, AProgramInAWritableDirectoryKeepsItsSettingsBesideIt) {
    TempDir dir;
    // This form is given no answer about writing and finds out for itself. The directory is
    // writable, so the file beside the program is the one that is read and written, whatever the
    // environment says.
    SettingsFiles files = LocateSettingsFiles(dir.Path() + "/");
    EXPECT_EQ(files.read, std::vector<std::string>{dir.File("KT_FTG1.DAT")});
    EXPECT_EQ(files.write, dir.File("KT_FTG1.DAT"));
}

}  // namespace

/*
 * Checks how the stored port, manufacturer, type and baud are parsed, range-checked and written
 * back, and how a module path splits into directory and name. The settings tests share the
 * program's globals: set-up resets them and aims settingsPath at a fresh temporary directory, and
 * tear-down resets them again. A test either writes text and calls LoadSettings, then looks at the
 * globals, or calls SaveSettings and compares the bytes on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "catalogue/catalogue.h"
#include "shell/settings.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetCatalogue();
        ResetProgramPaths();
        char dirTemplate[] = "/tmp/ktprog-settings-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
        programDirectory = dir + "/";
        settingsPath = programDirectory + SETTINGS_FILE_NAME;
    }
    void TearDown() override {
        // rmdir takes only an empty directory, so the settings file goes first, found through
        // settingsPath as the test left it.
        std::remove(settingsPath.c_str());
        chmod(dir.c_str(), 0700);
        rmdir(dir.c_str());
        ResetCatalogue();
        ResetProgramPaths();
    }
    // Replaces any earlier content; the temporary stream closes at the end of the statement, so a
    // following load sees the whole text.
    void Write(const std::string& content) {
        std::ofstream(settingsPath, std::ios::binary) << content;
    }
    std::string dir;
};

struct LoadCase {
    const char* name;
    const char* content;  // nullptr: no file
    int16_t present[4];
    int port, type, baud;
};

// A value that is missing or out of range leaves the default: port 1, type 0, baud 3. The port is
// read as hex, so "A" is 10 and rejected, while the lines after it still count. With "3, 0, 4, 0"
// and ports {0, 1, 1, 0}, index 3 is absent, so port 1 is chosen while type 4 and baud 0 apply.
TEST_F(SettingsFile, LoadAppliesEachValueInRangeThenFallsBackToAPresentPort) {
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
        ResetCatalogue();
        for (int i = 0; i < 4; ++i) portPresent[i] = c.present[i];
        std::remove(settingsPath.c_str());
        if (c.content) Write(c.content);
        LoadSettings();
        EXPECT_EQ(linkSettings.portIndex, c.port);
        EXPECT_EQ(selectedManufacturer, 0);
        EXPECT_EQ(SelectedTypeIndex(), c.type);
        EXPECT_EQ(linkSettings.baudIndex, c.baud);
    }
}

TEST_F(SettingsFile, OnlyTheFirst128BytesAreRead) {
    // 127 blanks make the "3" byte 128, the last one read; the type 2 behind it is lost, so the
    // type stays 0.
    Write(std::string(127, ' ') + "3\r\n0\r\n2\r\n1\r\n");
    LoadSettings();
    EXPECT_EQ(linkSettings.portIndex, 3);  // the 128th byte is read; what follows it is not
    EXPECT_EQ(SelectedTypeIndex(), 0);
    Write(std::string(128, ' ') + "3\r\n");
    // The first load left port 3; without this reset the check for the default 1 would fail.
    ResetCatalogue();
    LoadSettings();
    EXPECT_EQ(linkSettings.portIndex, 1);
}

TEST_F(SettingsFile, ANulByteEndsTheText) {
    // The explicit length of 8 carries the text past its NUL, up to the CR after the "3". A parser
    // that ran on would take that 3 as the type.
    Write(std::string("2\r\n0\0 3\r\n", 8));
    LoadSettings();
    EXPECT_EQ(linkSettings.portIndex, 2);
    EXPECT_EQ(SelectedTypeIndex(), 0);
}

TEST_F(SettingsFile, SaveWritesTheFourLinesExactly) {
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(ReadAll(settingsPath), "1\r\n0\r\n0\r\n3\r\n");
    linkSettings.portIndex = 3;
    manufacturers[0].selectedType = 4;
    linkSettings.baudIndex = 0;
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(ReadAll(settingsPath), "3\r\n0\r\n4\r\n0\r\n");
    ResetCatalogue();
    LoadSettings();
    EXPECT_EQ(linkSettings.portIndex, 3);
    EXPECT_EQ(SelectedTypeIndex(), 4);
    EXPECT_EQ(linkSettings.baudIndex, 0);
}

TEST_F(SettingsFile, SaveIntoAReadOnlyDirectoryFailsQuietlyAndKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    Write("2\r\n0\r\n1\r\n1\r\n");
    // Mode 0500 still allows an existing writable file to be overwritten in place, so this passes
    // only if saving has to create or replace a directory entry.
    chmod(dir.c_str(), 0500);
    EXPECT_FALSE(SaveSettings());
    // TearDown deletes the file before its own chmod, so write permission must be back by then.
    chmod(dir.c_str(), 0700);
    EXPECT_EQ(ReadAll(settingsPath), "2\r\n0\r\n1\r\n1\r\n");
}

TEST_F(SettingsFile, SaveWhereNoFileCanBeMadeFailsQuietly) {
    settingsPath = dir + "/missing/" + SETTINGS_FILE_NAME;
    EXPECT_FALSE(SaveSettings());
    settingsPath = dir;  // a directory
    EXPECT_FALSE(SaveSettings());
    settingsPath = programDirectory + SETTINGS_FILE_NAME;
}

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
        // Starting from "old" shows that both outputs are overwritten even when the result is
        // empty, as the directory of "ktprog" is.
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
    FindProgramPaths();
    // The expected name is that of the running test executable, so renaming that binary breaks
    // this check.
    EXPECT_EQ(programName, "settings_test");
    EXPECT_EQ(settingsPath, programDirectory + "KT_FTG1.DAT");
    EXPECT_EQ(programDirectory.back(), '/');
    ResetProgramPaths();
}

}  // namespace

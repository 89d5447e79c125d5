// ktprog-cli's file and catalogue commands, run as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// KTPROG_BIN_DIR is a string literal supplied by the build. Wrapping it in std::string makes the +
// a string concatenation; two char pointers could not be added.
const std::string cli = std::string(KTPROG_BIN_DIR) + "/ktprog-cli";

// The shortest JEDEC opening the tests use: STX, then free text up to the first '*'. The newline
// straight after \x02 also ends the hex escape; a hex digit there would be taken into it. Test
// cases append their fields to this.
const std::string header = "\x02\nKT5510F\nheader*\n";

// GoogleTest builds a new fixture object for each test, so each starts with its own TempDir.
// Within one test the directory is shared, and files written by an earlier step are still there
// for the next.
class CliFiles : public ::testing::Test {
  protected:
    std::string Map(const std::string& name, const std::string& content) {
        return dir.Write(name, content);
    }
    TempDir dir;
};

// The checksum adds up the fuses as bytes, first fuse in the lowest bit, and keeps 16 bits. Type 0
// has fixed fuses that weigh 02DC even when every free fuse is 0. Fuse 8 is bit 0 of the second
// byte, so setting it gives 02DD. Fuse 43 is the last one of row 1, fixed at 1, so an L field
// writing 0 there changes nothing.
TEST_F(CliFiles, ChecksumPrintsFourHexDigitsOfTheLoadedMapWithItsFixedFuses) {
    struct Case {
        const char* type;
        std::string content;
        const char* expected;
    } cases[] = {
        {"0", header, "02DC\n"},
        {"0", header + "F1*\n", "26D6\n"},
        {"2", header, "092C\n"},
        {"2", header + "F1*\n", "3408\n"},
        {"KT5520FZ", header + "F1*\n", "26D6\n"},
        {"KT5540F14 (14 PIN)", header, "092C\n"},
        {"0", header + "L00008 1*\n", "02DD\n"},  // a free fuse adds its bit
        {"0", header + "L00043 0*\n", "02DC\n"},  // a fixed fuse is forced back
        {"0", "", "02DC\n"},                      // an empty file is an empty map
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Each case writes m.jed anew before the program runs, so the path is the same throughout
        // and only the content and the type vary.
        ProgramRun r = RunProgram(cli, {"-t", c.type, "checksum", Map("m.jed", c.content)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.expected);
    }
}

// The text and the JSON are two forms of one result: what the text shows the JSON holds, and
// what the command says while it works (its errors, warnings, notes) is the same in both.
TEST_F(CliFiles, TheTextAndTheJsonAreTwoFormsOfOneResult) {
    using Json = nlohmann::json;
    // C0001 is right for the file's own fuses, where only fuse 8 is set. The map for type 0 adds
    // the fixed fuses and sums to 02DD, which is what the job case below expects.
    const std::string whole = Map("whole.jed", header + "QF336*\nF0*\nL00008 1*\nC0001*\n");
    // QF4 declares four fuses but the L field sets eight. The C field agrees with the first four
    // (000F), yet the file is refused, which gives the info case a failing exit code to compare in
    // both forms.
    const std::string damaged = Map("damaged.jed", header + "QF4*\nL0 11111111*\nC000F*\n");
    struct Case {
        std::vector<std::string> args;
        // A std::function rather than a plain function pointer, because the job case captures the
        // fixture and a local path. It is called while those are still in scope.
        std::function<void(const std::string& text, const Json& json)> same;
    } cases[] = {
        {{"-t", "0", "checksum", whole},
         [](const std::string& text, const Json& json) {
             EXPECT_EQ(text, json["checksum"].get<std::string>() + "\n");
         }},
        {{"devices"},
         [](const std::string& text, const Json& json) {
             // An ASSERT inside a lambda leaves only that lambda, not the test, so the remaining
             // cases still run.
             ASSERT_EQ(json["devices"].size(), 6u);
             for (const Json& d : json["devices"])
                 EXPECT_NE(text.find(d["name"].get<std::string>()), std::string::npos) << text;
         }},
        {{"info", damaged},
         [](const std::string& text, const Json& json) {
             EXPECT_NE(text.find("QF: " + std::to_string(json["qf"].get<int>()) + "\n"),
                       std::string::npos)
                 << text;
             EXPECT_NE(text.find("C: " + json["c"].get<std::string>() + "\n"), std::string::npos);
             EXPECT_EQ(json["c_matches_fuses"], true);
             // Refused, the file's matching C field is not called OK in either form.
             EXPECT_NE(text.find("checksum: C field matches the fuses as read\n"),
                       std::string::npos)
                 << text;
             EXPECT_EQ(json["result"], "file-error");
         }},
        {{"-t", "0", "job", "create", whole, "-o", dir / "clock.ktjob"},
         [&](const std::string& text, const Json& json) {
             // rfind with start position 0 can match only at the beginning, so this is a "starts
             // with" test. The digits of the sha256 are left open.
             EXPECT_EQ(text.rfind(dir / "clock.ktjob" + ": " + whole + " (sha256 ", 0), 0u) << text;
             EXPECT_EQ(json["output"], dir / "clock.ktjob");
             EXPECT_EQ(json["checksum"], "02DD");
         }},
    };
    for (const Case& c : cases) {
        // Where "-t 0" comes first, the command is argument 2; the shorter lines start with the
        // command itself. The size check keeps the index within the vector.
        SCOPED_TRACE(c.args[c.args.size() > 2 ? 2 : 0]);
        ProgramRun text = RunProgram(cli, c.args);
        std::vector<std::string> jsonArgs = c.args;
        jsonArgs.insert(jsonArgs.begin(), "--json");
        // Both runs use the same arguments apart from --json, so the second "job create" finds
        // clock.ktjob already there from the first and must still end with the same exit code and
        // the same stderr.
        ProgramRun json = RunProgram(cli, jsonArgs);
        EXPECT_EQ(text.exitCode, json.exitCode) << text.err;
        EXPECT_EQ(text.err, json.err);
        // With the last argument false, bad JSON gives a discarded value instead of an exception,
        // so the check below can fail with the raw output in its message.
        const Json parsed = Json::parse(json.out, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << json.out;
        EXPECT_EQ(parsed["exit_code"], text.exitCode);
        c.same(text.out, parsed);
    }
}

// The expected file is built here by hand and compared as a whole, so a change to the header text,
// the line layout or the field order in the writer fails this test.
TEST_F(CliFiles, ConvertWritesExactlyWhatTheWriterProduces) {
    ProgramRun r =
        RunProgram(cli, {"-t", "0", "convert", Map("in.jed", header + "F1*\n"), dir / "out.jed"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string expected =
        "\x02\nKT5510F\nFuse map produced by universal device programmer*\nQF00336*\n";
    // Every fuse set, but the fixed ones: the row number in the last four fuses of each row,
    // and 1000 and 1001 after the two blocks of extra fuses.
    const char* rowNumbers[] = {"0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111"};
    // Eight rows of 22 fuses: 18 free ones, then the 4-bit row number. Row 3, for example, starts
    // at 3 * 22 and becomes "L00066", 18 ones and "0011". Together the rows cover fuses 0 to 175.
    for (int row = 0; row < 8; ++row) {
        // Five digits and the terminating null fit, as the highest address is 7 * 22 = 154.
        char address[8];
        std::snprintf(address, sizeof address, "%05d", row * 22);
        expected +=
            "L" + std::string(address) + " " + std::string(18, '1') + rowNumbers[row] + "*\n";
    }
    // One line carries the remaining 160 fuses, two blocks of 76 free and 4 fixed, ending at 176 +
    // 160 = 336 as QF says. C26D6 is the sum the checksum test expects for the same F1 map.
    expected +=
        "L00176 " + std::string(76, '1') + "1000" + std::string(76, '1') + "1001*\nC26D6*\n";
    EXPECT_EQ(ReadFile(dir / "out.jed"), expected);
}

TEST_F(CliFiles, ConvertOfACode16TypeCarriesItsFixedFuses) {
    ProgramRun r =
        RunProgram(cli, {"-t", "2", "convert", Map("in.jed", header + "F0*\n"), dir / "out.jed"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string out = ReadFile(dir / "out.jed");
    // Only the start of the fuse line is pinned down; a longer run of zeros also matches.
    EXPECT_NE(out.find("\nQF00884*\nL00000 " + std::string(27, '0')), std::string::npos);
    // Address 832 leaves the last 52 of the 884 fuses.
    EXPECT_NE(out.find("\nL00832 "), std::string::npos);
    // "C092C*" and its newline are seven characters, so this also shows that nothing follows the C
    // field.
    EXPECT_EQ(out.substr(out.size() - 7), "C092C*\n");
    // What was written loads back to the same checksum.
    ProgramRun again = RunProgram(cli, {"-t", "2", "checksum", dir / "out.jed"});
    EXPECT_EQ(again.out, "092C\n");
}

TEST_F(CliFiles, FileErrorsNameTheFileAndTheReasonAndExit3) {
    // Nothing may reach stdout on failure, so a script reading the checksum gets an empty result
    // rather than a partial one.
    ProgramRun missing = RunProgram(cli, {"-t", "0", "checksum", dir / "none.jed"});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find(dir / "none.jed"), std::string::npos);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos);

    // On Linux a directory can be opened for reading and fails only when read, so this takes a
    // different path to exit code 3 than the missing file does.
    ProgramRun directory = RunProgram(cli, {"-t", "0", "checksum", dir.Path()});
    EXPECT_EQ(directory.exitCode, 3);

    std::string in = Map("in.jed", header + "F0*\n");
    // The input is a valid map, so the failure can come only from the output, whose parent
    // directories do not exist.
    ProgramRun uncreatable = RunProgram(cli, {"convert", in, dir / "no/such/dir/out.jed"});
    EXPECT_EQ(uncreatable.exitCode, 3);
    EXPECT_NE(uncreatable.err.find("cannot create"), std::string::npos);
}

TEST_F(CliFiles, ConvertOverAnExistingFileReplacesItWhole) {
    // The old content is longer than the new map and made of a letter the writer's output does not
    // contain. Any old byte left behind, for instance by writing in place without truncating,
    // shows up in the search for 'x'.
    WriteFile(dir / "out.jed", std::string(5000, 'x'));
    ProgramRun r =
        RunProgram(cli, {"-t", "0", "convert", Map("in.jed", header + "F0*\n"), dir / "out.jed"});
    ASSERT_EQ(r.exitCode, 0);
    std::string out = ReadFile(dir / "out.jed");
    EXPECT_EQ(out.find('x'), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 7), "C02DC*\n");
    // No temporary file is left beside it.
    int files = 0;
    // Each regular file adds 1. The two expected are in.jed and out.jed.
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2);
}

// A command line the parser refuses says, in our words, what was wanted and what came, with an
// example or the word that was probably meant; the exit code is 64.
TEST_F(CliFiles, UsageErrorsSayWhatWasWanted) {
    // The tests create none of the JEDEC files named in these cases. Getting 64 rather than the 3
    // of a file error therefore shows that the command line is judged before any file is opened.
    const struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "give a command: devices, ports"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"verfy", "x.jed"}, "unknown command 'verfy'; did you mean verify?"},
        {{"checksum"}, "checksum wants a JEDEC file: ktprog-cli -t KT5530A checksum clock.jed"},
        {{"convert", "only-one"}, "convert wants the JEDEC file to write"},
        {{"-t", "6", "checksum", "x.jed"}, "unknown device type '6'"},
        {{"-t", "kt55", "checksum", "x.jed"}, "unknown device type 'kt55': give an index 0-5"},
        {{"-t", "kt5540f", "checksum", "x.jed"},
         "the device type 'kt5540f' is ambiguous: it fits KT5540F8 and KT5540F14; give one of "
         "them, an index 0-5 or a name as 'ktprog-cli devices' lists it"},
        {{"-b", "12345", "blank"},
         "--rate wants a rate of 57600, 28800, 19200 or 9600 baud, not '12345'"},
        {{"-q", "-v", "devices"}, "give --quiet or --verbose, not both"},
        {{"report", "x.jsonl", "--store", "postgresql://line@db/line"},
         "give LOG or --store, not both"},
        {{"store"}, "store wants what to do: ktprog-cli store init --store postgresql://"},
        {{"run", "x.jed", "--count", "abc"},
         "--count wants a whole number of chips, 1 or more, not 'abc'"},
        {{"run", "x.jed", "--count", "0"},
         "--count wants a whole number of chips, 1 or more, not '0'"},
        {{"run", "x.jed", "--stop-after-failures", "-1"},
         "--stop-after-failures wants a whole number of chips failed in a row, 1 or more, not "
         "'-1'"},
        {{"run", "x.jed", "--reconnect-wait", "soon"},
         "--reconnect-wait wants a number of seconds from 0 to 86400, not 'soon'"},
        {{"run", "x.jed", "--cuont", "3"}, "unknown option '--cuont'; did you mean --count?"},
        {{"devices", "--jsn"}, "unknown option '--jsn'; did you mean --json?"},
        {{"read", "chip.jed"},
         "unexpected 'chip.jed' after read: ktprog-cli -p COM2 -t KT5530A read -o chip.jed"},
        // Another command's option is not offered as what was meant.
        {{"convert", "in.jed", "-o", "out.jed"},
         "convert takes no option '-o': ktprog-cli -t KT5530A convert in.jed out.jed"},
        {{"ports", "--bind", "COM2"},
         "--bind wants a port and a device: ktprog-cli ports --bind COM2 /dev/ttyUSB0"},
        {{"run", "--log", "x.jsonl"}, "run needs a JEDEC file or --job NAME.ktjob"},
    };
    for (const Case& c : cases) {
        // The first case has no arguments at all, so args[0] must not be read there.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        ProgramRun r = RunProgram(cli, c.args);
        EXPECT_EQ(r.exitCode, 64) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Never the parser's own words about number ranges.
        EXPECT_EQ(r.err.find("179769313486231570"), std::string::npos) << r.err;
    }
}

// Every command's help names what its values are and lists the global options it takes.
TEST_F(CliFiles, EveryCommandsHelpNamesItsValuesAndTheGlobalOptions) {
    ProgramRun run = RunProgram(cli, {"run", "--help"});
    EXPECT_EQ(run.exitCode, 0);
    // The last three parts are global options; they must be listed in a command's own help too,
    // not just in that of the program.
    for (const char* part : {"--log FILE", "--count N", "Global options", "-p,--port PORT",
                             "-t,--type TYPE", "-b,--rate RATE"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part << " in " << run.out;
    ProgramRun ports = RunProgram(cli, {"ports", "--help"});
    EXPECT_NE(ports.out.find("--bind COMn DEVICE "), std::string::npos) << ports.out;
    // " x 2" would be a generated count of the values --bind takes; the names COMn and DEVICE
    // already say that.
    EXPECT_EQ(ports.out.find(" x 2"), std::string::npos) << ports.out;
    // The parser's own notes are said in words by the descriptions, not beside the options.
    const std::string report = RunProgram(cli, {"report", "--help"}).out;
    // "FILE TEXT" and "LOG TEXT" would be a value's own name followed by a generated type name.
    // Both help texts are searched, since they have different options.
    for (const char* note : {"Excludes:", "(Env:", "FILE TEXT", "LOG TEXT"}) {
        EXPECT_EQ(run.out.find(note), std::string::npos) << note << " in " << run.out;
        EXPECT_EQ(report.find(note), std::string::npos) << note << " in " << report;
    }
}

TEST_F(CliFiles, HelpAndVersionExit0) {
    ProgramRun help = RunProgram(cli, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* command : {"devices", "ports", "checksum", "convert", "info", "read", "blank",
                                "program", "verify", "auto", "ident"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

// Each program says the product's version the same way; the desktop program also what the
// version in its window means.
TEST_F(CliFiles, EveryProgramPrintsTheProductVersion) {
    const std::string bin = KTPROG_BIN_DIR;
    // Holds the number from the first program in the list; the later ones are compared with it, so
    // no version has to be written into the test.
    std::string first;
    for (const char* program : {"ktprog-cli", "ktprog-sim", "ktprog"}) {
        SCOPED_TRACE(program);
        ProgramRun version = RunProgram(bin + "/" + program, {"--version"});
        EXPECT_EQ(version.exitCode, 0) << version.err;
        const std::string line = version.out.substr(0, version.out.find('\n'));
        // This must be an ASSERT: the substr below throws if the line is shorter than the
        // program's name and a space.
        ASSERT_EQ(line.rfind(std::string(program) + " ", 0), 0u) << version.out;
        const std::string number = line.substr(std::string(program).size() + 1);
        // regex_match must cover the whole string, so a suffix after the third number fails.
        EXPECT_TRUE(std::regex_match(number, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << line;
        if (first.empty()) first = number;
        EXPECT_EQ(number, first);
    }
    ProgramRun desktop = RunProgram(bin + "/ktprog", {"--version"});
    EXPECT_NE(desktop.out.find("V2.04"), std::string::npos) << desktop.out;
}

// One complete line for each of two map sizes, spacing included, so a change in column widths
// fails here as well.
TEST_F(CliFiles, DevicesListsEveryType) {
    ProgramRun r = RunProgram(cli, {"devices"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("0  KT5510F              code 28   336 fuses  adaptor KT7701\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("4  KT5540F14 (14 PIN)   code 14   884 fuses  adaptor KT7705\n"),
              std::string::npos)
        << r.out;
}

TEST_F(CliFiles, DefaultTypeComesFromTheSettingsFileBesideTheProgramWhichIsNeverWritten) {
    // The program looks for its settings in its own directory. Running a copy from the temporary
    // directory lets the test control that file and leaves the build directory untouched.
    std::filesystem::copy_file(cli, dir / "ktprog-cli");
    std::filesystem::permissions(dir / "ktprog-cli", std::filesystem::perms::owner_all);
    std::string map = Map("m.jed", header);
    ProgramRun noSettings = RunProgram(dir / "ktprog-cli", {"checksum", map});
    // Without settings the program falls back to a type whose empty map sums to 02DC, as type 0
    // does.
    EXPECT_EQ(noSettings.out, "02DC\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "KT_FTG1.DAT"));

    WriteFile(dir / "KT_FTG1.DAT", "1\r\n0\r\n3\r\n3\r\n");
    ProgramRun fromSettings = RunProgram(dir / "ktprog-cli", {"checksum", map});
    // 092C cannot come from type 0 or 1, which both give 02DC for this map, so the type must have
    // been read from one of the lines holding 3.
    EXPECT_EQ(fromSettings.out, "092C\n");
    ProgramRun overridden = RunProgram(dir / "ktprog-cli", {"-t", "1", "checksum", map});
    EXPECT_EQ(overridden.out, "02DC\n");
    // Compared in full, line ends included, after runs both with and without -t.
    EXPECT_EQ(ReadFile(dir / "KT_FTG1.DAT"), "1\r\n0\r\n3\r\n3\r\n");
}

// The C field is checked against the file's own first QF fuses; the fuse checksum is that of the
// map a chip of the type (KT5510F here) gets, and where the two differ both are shown.
TEST_F(CliFiles, InfoComparesTheCFieldWithTheFirstQfFuses) {
    // This line is expected only when the C field can be checked and the file's own sum differs
    // from the map's. Without a C field it is left out even though the two sums differ, as the "no
    // C" case shows.
    const std::string own = "file's own fuse checksum: ";
    const std::string of8 =
        " (its first 8 fuses as the file sets them; the C field is checked "
        "against this)\n";
    // As an example, "10000001" sets fuses 0 and 7, so the file's own sum is 1 + 128 = 0081, and
    // the map's is 02DC + 81 = 035D.
    struct Case {
        const char* name;
        std::string content;
        // 0 when the C field agrees or there is nothing to compare; 3 for a mismatch, a sum that
        // cannot be checked, or a damaged file.
        int exitCode;
        std::string expectedOut;
    } cases[] = {
        {"agrees", header + "QF8*\nL0 10000001*\nC0081*\n", 0,
         "QF: 8\nC: 0081\nfuse checksum: 035D\n" + own + "0081" + of8 + "checksum: OK\n"},
        {"lower-case C", header + "QF8*\nL0 11111111*\nC00ff*\n", 0,
         "QF: 8\nC: 00FF\nfuse checksum: 03DB\n" + own + "00FF" + of8 + "checksum: OK\n"},
        // Fuses past QF do not count in the sum, but the file is damaged: refused, it is not
        // called OK for the C field that matched.
        {"fuses past QF", header + "QF4*\nL0 11111111*\nC000F*\n", 3,
         "QF: 4\nC: 000F\nfuse checksum: 03DB\n" + own +
             "000F (its first 4 fuses as the file sets them; the C field is checked against "
             "this)\nchecksum: C field matches the fuses as read\n"},
        {"disagrees", header + "QF8*\nL0 10000001*\nC0080*\n", 3,
         "QF: 8\nC: 0080\nfuse checksum: 035D\n" + own + "0081" + of8 + "checksum: MISMATCH\n"},
        {"no C", header + "QF8*\nL0 10000000*\n", 0, "QF: 8\nC: none\nfuse checksum: 02DD\n"},
        {"no QF", header + "L0 1*\nC1234*\n", 0, "QF: none\nC: 1234\nfuse checksum: 02DD\n"},
        {"QF beyond the buffer", header + "QF16385*\nC0000*\n", 3,
         "QF: 16385\nC: 0000\nfuse checksum: 02DC\nchecksum: cannot be checked\n"},
        // A file that names no fuses has no checksum to agree with: never OK.
        {"QF0", header + "QF0*\nC0000*\n", 3,
         "QF: 0\nC: 0000\nfuse checksum: 02DC\nchecksum: cannot be checked\n"},
        // 2048 bytes of 0xFF sum to 0x7F800: F800 in 16 bits.
        {"QF at the buffer's size", header + "QF16384*\nF1*\nC0000*\n", 3,
         "QF: 16384\nC: 0000\nfuse checksum: 26D6\n" + own +
             "F800 (its first 16384 fuses as the file sets them; the C field is checked against "
             "this)\nchecksum: MISMATCH\n"},
        // A whole map of the type: one figure.
        {"whole", ReadFile(std::string(KTPROG_TEST_DATA) + "/jedec/kt5510f_every_third.jed"), 0,
         "QF: 336\nC: 0E52\nfuse checksum: 0E52\nchecksum: OK\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No -t is given, so the expected fuse checksums depend on the program's default type.
        ProgramRun r = RunProgram(cli, {"info", Map("i.jed", c.content)});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, c.expectedOut);
        if (c.exitCode == 3) {
            EXPECT_NE(r.err.find("i.jed"), std::string::npos) << r.err;
        }
    }
}

// A plain TEST, as it only reads the stored files and needs no temporary directory.
TEST(CliCorpus, EveryRealWorldFileLoadsAndItsCFieldAgrees) {
    std::string corpus = std::string(KTPROG_TEST_DATA) + "/jedec/corpus";
    int files = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(corpus)) {
        // The comparison is case-sensitive, so a file ending in ".JED" would be skipped.
        if (e.path().extension() != ".jed") continue;
        ++files;
        SCOPED_TRACE(e.path().string());
        ProgramRun info = RunProgram(cli, {"info", e.path().string()});
        EXPECT_EQ(info.exitCode, 0) << info.out << info.err;
        // Exit code 0 alone is not enough: a file without a QF or C field also gets it, but prints
        // no "checksum: OK" line. Each corpus file must therefore carry both.
        EXPECT_NE(info.out.find("checksum: OK"), std::string::npos) << info.out;
        // Every file is loaded as type 0, whatever chip it was made for. Only the exit code is
        // checked, since the sum depends on the file.
        ProgramRun load = RunProgram(cli, {"-t", "0", "checksum", e.path().string()});
        EXPECT_EQ(load.exitCode, 0) << load.err;
    }
    // Without this the test would pass with nothing checked if the directory held no .jed files.
    EXPECT_GT(files, 0) << "no corpus files under " << corpus;
}

}  // namespace

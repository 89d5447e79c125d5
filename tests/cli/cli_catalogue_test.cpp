// The command library over a catalogue of the caller's: a seventh type is listed by `devices`,
// chosen with -t by index and name, and a map of it is checked like the built-in types' maps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "jedec/jedec_writer.h"
#include "support/seventh_type.h"
#include "support/temp_dir.h"

namespace {

const Catalogue& seven = CatalogueWithASeventhType();

// Runs `command` with the options over its own state and a result of type R; its result's text
// and what it said on the error stream.
struct Printed {
    int exitCode = -1;
    std::string out, err;
};
template <typename R, typename Command>
Printed RunOnSeven(CliOptions options, Command command) {
    options.catalogue = &seven;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Console console{err, nullptr};
    R result("test");
    const CommandRun run{options, console, result};
    CommandState state;
    Printed printed;
    printed.exitCode = StartCore(run, state);
    if (printed.exitCode == EXIT_OK) printed.exitCode = command(run, state, result);
    result.PrintText(out, err);
    auto text = [](std::FILE* f) {
        std::string s;
        std::rewind(f);
        for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
        std::fclose(f);
        return s;
    };
    printed.out = text(out);
    printed.err = text(err);
    return printed;
}

TEST(CliCatalogue, ASeventhTypeIsListedChosenAndCheckedLikeTheBuiltInOnes) {
    Printed devices = RunOnSeven<DevicesResult>(
        CliOptions{}, [](auto& run, auto&, auto& result) { return RunDevices(run, result); });
    EXPECT_EQ(devices.exitCode, EXIT_OK);
    EXPECT_NE(devices.out.find("6  KT5599Q (16 PIN)     code 40   208 fuses  adaptor KT7799\n"),
              std::string::npos)
        << devices.out;

    // Chosen by index, by name in any case, and without its pin suffix.
    for (const char* type : {"6", "KT5599Q (16 PIN)", "kt5599q"}) {
        SCOPED_TRACE(type);
        CliOptions options;
        options.type = type;
        std::string chosen;
        Printed run = RunOnSeven<CliResult>(options, [&](auto&, CommandState& s, auto&) {
            chosen = s.selection.SelectedDeviceType().name;
            return static_cast<int>(s.map.fuseGeometry.totalFuses);
        });
        EXPECT_EQ(chosen, "KT5599Q (16 PIN)") << run.err;
        EXPECT_EQ(run.exitCode, 208);
    }
    // One past the end is no type, and the message names the catalogue's range.
    CliOptions past;
    past.type = "7";
    Printed none = RunOnSeven<CliResult>(past, [](auto&, auto&, auto&) { return 0; });
    EXPECT_EQ(none.exitCode, EXIT_USAGE);
    EXPECT_NE(none.err.find("0-6"), std::string::npos) << none.err;

    // A whole map of the seventh type passes info; a map of another type does not.
    TempDir dir;
    CliOptions options;
    options.type = "6";
    const std::string whole = dir.File("whole.jed");
    Printed made = RunOnSeven<CliResult>(options, [&](auto&, CommandState& s, auto&) {
        return SaveJedecFile(whole, s.map, s.selection.SelectedDeviceType()).status ==
                       JedecWriteStatus::Written
                   ? EXIT_OK
                   : EXIT_FILE_ERROR;
    });
    ASSERT_EQ(made.exitCode, EXIT_OK) << made.err;
    Printed info = RunOnSeven<InfoResult>(
        options, [&](auto& run, auto& s, auto& result) { return RunInfo(run, s, whole, result); });
    EXPECT_EQ(info.exitCode, EXIT_OK) << info.err;
    EXPECT_NE(info.out.find("QF: 208\n"), std::string::npos) << info.out;
    const std::string other = dir.Write("other.jed", "\x02*QF336*\nF0*\nC0000*\n\x03");
    Printed refused = RunOnSeven<InfoResult>(
        options, [&](auto& run, auto& s, auto& result) { return RunInfo(run, s, other, result); });
    EXPECT_EQ(refused.exitCode, EXIT_FILE_ERROR) << refused.out;
}

}  // namespace

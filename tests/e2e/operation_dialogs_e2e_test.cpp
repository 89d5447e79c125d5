// The real ktprog under a virtual X display with ktprog-sim on COM2, driven like a person: a map
// loaded through File > Load JEDEC File, the Program dialog opened with the key P and run with
// the key Y, closed with Escape, the program ended; the simulator's chip then holds the map.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "e2e/e2e_session.h"
#include "jedec/jedec_reader.h"

namespace {

namespace fs = std::filesystem;

const char* const PROGRAM_WITH_P_AND_Y = R"DRIVER(
start_program
load_map
xdotool windowfocus --sync "$main"
xdotool key p
program=$(find_window '^Program Device$' 100) || { kill $app; finish no-program-dialog; }
echo "dialog=open"
xdotool windowfocus --sync "$program"
sleep 0.5
xdotool key y
for _ in $(seq 300); do
    grep -q '^indicator on$' "$SIMLOG" && break
    sleep 0.1
done
grep -q '^indicator on$' "$SIMLOG" && echo "indicator=on"
xdotool key Escape
for _ in $(seq 100); do
    xdotool search --name '^Program Device$' >/dev/null 2>&1 || break
    sleep 0.1
done
exit_program
)DRIVER";

// The fuses the program sends for `path`: the file's fuses with the type's fixed fuses, as Load
// leaves them in the map.
std::string MapFuses(const std::string& path, int16_t type) {
    FuseMap map;
    AllocateBuffers(map);
    ClearBuffers(map);
    Selection selection;
    selection.SelectType(type);
    SetGeometry(map, selection);
    LoadJedecFile(path, map);
    ComputeChecksum(map);
    return std::string(map.FuseBuffer.begin(),
                       map.FuseBuffer.begin() + map.fuseGeometry.totalFuses);
}

TEST(EndToEnd, ProgramWithTheKeysPAndYWritesTheMapIntoTheChip) {
    std::string why;
    if (!EndToEndSession::Available(why)) GTEST_SKIP() << why;
    EndToEndSession session({"--rate", "9600", "--chip", "blank", "--dump-chip"});
    ASSERT_TRUE(session.Started()) << session.Sim().Error();
    fs::path map = session.Work().File("clock map.jed");
    fs::copy_file(fs::path(KTPROG_TEST_DATA) / "jedec/kt5510f_every_third.jed", map);
    session.Export("MAP", map.string());
    session.Export("SIMLOG", session.Sim().Directory() + "/stdout.txt");

    std::string output;
    auto seen = session.Run(PROGRAM_WITH_P_AND_Y, output);
    EXPECT_EQ(seen["dialog"], "open") << output;
    EXPECT_EQ(seen["indicator"], "on") << output << session.Sim().Log();
    EXPECT_EQ(seen["exit"], "0") << output << ReadFile(session.Work().File("app.out"));
    EXPECT_EQ(session.Sim().CountLogLines("program 656 bytes, 0 refused"), 1)
        << session.Sim().Log();

    EXPECT_EQ(session.Sim().Stop(SIGTERM), 0);
    EXPECT_NE(session.Sim().Log().find("\nchip " + MapFuses(map.string(), 0) + "\n"),
              std::string::npos)
        << session.Sim().Log();
}

}  // namespace

// The About box: the model line, the program's file name and version, and the driver version the
// programmer reports, asked for at every opening; V0.00 when no version comes.
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/setup_dialogs/about_box.h"
#include "desktop/shell/desktop_fixture.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "support/pty_peer.h"

namespace {

const char* const VERSION_COMMAND = "command h version";

// What the About box shows, read while it is open, then closed with OK.
struct AboutTexts {
    std::string caption;
    std::string model;
    std::string program;
    std::string driver;
};

AboutTexts OpenAbout() {
    AboutTexts texts;
    bool shown = false;
    uitest::ActInNextDialog([&](HWND dialog) {
        shown = true;
        texts.caption = uitest::WindowText(dialog);
        texts.model = uitest::ItemText(dialog, IDC_MODEL);
        texts.program = uitest::ItemText(dialog, IDC_PROGRAM_VERSION);
        texts.driver = uitest::ItemText(dialog, IDC_DRIVER_VERSION);
        uitest::Click(GetDlgItem(dialog, IDOK));
    });
    Command(IDM_ABOUT);
    EXPECT_TRUE(shown);
    return texts;
}

using AboutBoxTest = DesktopTest;

// A version the simulator reports and the line that shows it. The minor number has two digits
// at least, and more when it needs them.
struct Version {
    const char* name;
    const char* simVersion;
    const char* shown;
};
class DriverVersionTest : public AboutBoxTest, public ::testing::WithParamInterface<Version> {};

TEST_P(DriverVersionTest, ShowsTheDriverVersionTheProgrammerReports) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--driver-version", GetParam().simVersion})) << sim.Error();
    Connect(2, sim);
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(uitest::MessageBoxes().empty());
    AboutTexts texts = OpenAbout();
    EXPECT_EQ(texts.caption, "About");
    EXPECT_EQ(texts.model, "Model : Ketrova Programmer");
    EXPECT_EQ(texts.program, "KT_FTG1.EXE V2.04");
    EXPECT_EQ(texts.driver, GetParam().shown);
    EXPECT_TRUE(sim.WaitForLogLines(VERSION_COMMAND, 1)) << sim.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Versions, DriverVersionTest,
    ::testing::Values(Version{"V1_05", "1.5", "Driver version : V1.05"},
                      Version{"V2_40", "2.40", "Driver version : V2.40"},
                      Version{"V1_123", "1.123", "Driver version : V1.123"},
                      Version{"V255_255", "255.255", "Driver version : V255.255"}),
    [](const ::testing::TestParamInfo<Version>& info) { return info.param.name; });

TEST_F(AboutBoxTest, AsksTheProgrammerAtEveryOpening) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--driver-version", "2.40"})) << sim.Error();
    Connect(2, sim);
    ASSERT_TRUE(StartProgram());
    EXPECT_EQ(OpenAbout().driver, "Driver version : V2.40");
    EXPECT_TRUE(sim.WaitForLogLines(VERSION_COMMAND, 1)) << sim.Log();
    EXPECT_EQ(OpenAbout().driver, "Driver version : V2.40");
    EXPECT_TRUE(sim.WaitForLogLines(VERSION_COMMAND, 2)) << sim.Log();
}

// The name the program file has, whatever it is called.
TEST_F(AboutBoxTest, NamesTheProgramFileAsItIsCalled) {
    app.modulePath = directory.File("TEST.EXE");
    uitest::AnswerMessageBox(IDOK);  // no programmer
    ASSERT_TRUE(StartProgram());
    AboutTexts texts = OpenAbout();
    EXPECT_EQ(texts.program, "TEST.EXE V2.04");
    EXPECT_EQ(texts.driver, "Driver version : V0.00");
}

// Without a programmer, or with one that answers the attention but sends no version, both
// bytes read as 0.
TEST_F(AboutBoxTest, NoVersionShowsV000) {
    uitest::AnswerMessageBox(IDOK);
    ASSERT_TRUE(StartProgram());
    ASSERT_FALSE(app.link.IsOpen());
    EXPECT_EQ(OpenAbout().driver, "Driver version : V0.00");

    // A device that answers the attention (its answer already waits on the line) and nothing
    // else: the box still opens, after the two reads gave up.
    PtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    ASSERT_EQ(OpenPort(app.link, peer.Path()), 1);
    peer.Send({CR});
    EXPECT_EQ(OpenAbout().driver, "Driver version : V0.00");
    // The exchange as the programmer sees it: attention, command, ACK, ACK, ESC.
    EXPECT_EQ(peer.Received(), (std::vector<uint8_t>{'A', 'T', CMD_VERSION, ACK, ACK, ESC}));
}

}  // namespace

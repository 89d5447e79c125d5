// The status panels and the resources: the checksum's format, panels that keep their place, and
// texts that fit the fields the templates give them.
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/resources/velmo.h"
#include "desktop_fixture.h"

namespace {

class PanelTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        uitest::AnswerMessageBox(IDOK);
        ASSERT_TRUE(StartProgram());
    }
};

TEST_F(PanelTest, TheChecksumShowsAsFourUpperCaseHexadecimalDigits) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x02DC, "02DC"}, {0x0000, "0000"}, {0x000A, "000A"}, {0xABCD, "ABCD"}, {0xFFFF, "FFFF"}};
    for (const auto& [value, shown] : cases) {
        app.map.checksum = value;
        ShowChecksum();
        EXPECT_EQ(uitest::ItemText(app.checksumPanel, IDC_CHECKSUM), shown);
    }
}

// The port field names the device the port stands for in its tool tip from the start.
TEST_F(PanelTest, ThePortFieldsToolTipNamesItsDevice) {
    EXPECT_EQ(uitest::ToolTip(GetDlgItem(app.devicePanel, IDC_PORT_TEXT)),
              "COM2: " + directory.File("no-port-2") + " (from KTPROG_COM2)");
}

TEST_F(PanelTest, PanelsKeepTheirPlaceWhenTheMainWindowChangesSize) {
    RECT before;
    GetWindowRect(app.devicePanel, &before);
    POINT corner{before.left, before.top};
    ScreenToClient(app.mainWindow, &corner);
    ShowWindow(app.mainWindow, SW_SHOWMAXIMIZED);
    SetWindowPos(app.mainWindow, HWND_TOP, 20, 20, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT after;
    GetWindowRect(app.devicePanel, &after);
    POINT moved{after.left, after.top};
    ScreenToClient(app.mainWindow, &moved);
    EXPECT_EQ(moved.x, corner.x);
    EXPECT_EQ(moved.y, corner.y);
    EXPECT_EQ(moved.x, 290);
}

// Every text a template shows, and the longest values the fields can get, fit on one line of
// their control: nothing is cut off or wrapped out of sight.
TEST_F(PanelTest, TextsFitTheirFields) {
    auto fits = [](HWND control, const std::string& text) {
        RECT client;
        GetClientRect(control, &client);
        SIZE size = uitest::TextSizeInControl(control, text);
        EXPECT_LE(size.cx, client.right) << "'" << text << "' is too wide";
        EXPECT_LE(size.cy, client.bottom) << "'" << text << "' is too high";
    };
    // The labels, as the templates carry them.
    int labels = 0;
    for (HWND panel : {app.devicePanel, app.checksumPanel}) {
        for (HWND control : uitest::Children(panel)) {
            EXPECT_EQ(uitest::Parent(control), panel);
            std::string text = uitest::WindowText(control);
            if (!text.empty() && uitest::ControlId(control) == -1) {
                fits(control, text);
                ++labels;
            }
        }
    }
    EXPECT_EQ(labels, 6);  // five in the Device panel, one in the Checksum panel
    // The values.
    const Manufacturer& maker = builtInCatalogue.manufacturers[0];
    fits(GetDlgItem(app.devicePanel, IDC_MFR_NAME), maker.name);
    for (int t = 0; t < maker.TypeCount(); ++t) {
        fits(GetDlgItem(app.devicePanel, IDC_TYPE_NAME), maker.types[t].name);
        fits(GetDlgItem(app.devicePanel, IDC_ADAPTOR_NAME), maker.types[t].adaptorName);
    }
    char text[32];
    for (int p = 0; p < portCount; ++p) {
        std::snprintf(text, sizeof text, "COM%X(%X)", p + 1, portBase[p]);
        fits(GetDlgItem(app.devicePanel, IDC_PORT_TEXT), text);
    }
    for (int b = 0; b < baudCount; ++b)
        fits(GetDlgItem(app.devicePanel, IDC_BAUD_TEXT), std::to_string(baudRates[b]));
    for (const char* digit : {"0", "8", "A", "B", "D", "F"}) {
        std::string sum = std::string(4, digit[0]);
        fits(GetDlgItem(app.checksumPanel, IDC_CHECKSUM), sum);
    }
}

}  // namespace

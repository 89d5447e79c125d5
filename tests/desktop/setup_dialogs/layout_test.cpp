// Every text the setup dialogs show, and the longest values their fields can get, fit on one
// line of their control: nothing is cut off or wrapped out of sight.
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/resources/velmo.h"
#include "desktop/shell/desktop_fixture.h"

namespace {

void ExpectFits(HWND control, const std::string& text, int reserved = 0) {
    RECT client;
    GetClientRect(control, &client);
    SIZE size = uitest::TextSizeInControl(control, text);
    EXPECT_LE(size.cx + reserved, client.right) << "'" << text << "' is too wide";
    EXPECT_LE(size.cy, client.bottom) << "'" << text << "' is too high";
}

// The labels and buttons as the template carries them; how many there were.
int ExpectTemplateTextsFit(HWND dialog) {
    int texts = 0;
    for (HWND control : uitest::Children(dialog)) {
        std::string text = uitest::WindowText(control);
        if (text.empty()) continue;
        ExpectFits(control, text);
        ++texts;
    }
    return texts;
}

class LayoutTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        uitest::AnswerMessageBox(IDOK);  // no programmer
        ASSERT_TRUE(StartProgram());
    }
    static void Inside(int command, std::function<void(HWND)> check) {
        bool ran = false;
        uitest::ActInNextDialog([&](HWND dialog) {
            ran = true;
            check(dialog);
            uitest::Click(GetDlgItem(dialog, IDCANCEL) ? GetDlgItem(dialog, IDCANCEL)
                                                       : GetDlgItem(dialog, IDOK));
        });
        Command(command);
        EXPECT_TRUE(ran);
    }
};

TEST_F(LayoutTest, DeviceSelectionTextsFit) {
    Inside(IDM_DEVICE, [](HWND dialog) {
        EXPECT_EQ(ExpectTemplateTextsFit(dialog), 6 + 2);  // four labels, two values, two buttons
        const Manufacturer& maker = builtInCatalogue.manufacturers[0];
        ExpectFits(GetDlgItem(dialog, IDC_WORKING_MFR), maker.name);
        for (int t = 0; t < maker.TypeCount(); ++t)
            ExpectFits(GetDlgItem(dialog, IDC_WORKING_TYPE), maker.types[t].name);
    });
}

TEST_F(LayoutTest, PortSetupTextsFit) {
    Inside(IDM_SETUP, [](HWND dialog) {
        // Three labels, the status, the rate shown in its list, two buttons.
        EXPECT_EQ(ExpectTemplateTextsFit(dialog), 7);
        ExpectFits(GetDlgItem(dialog, IDC_PROGRAMMER_STATUS), "NOT EXIST");
        // The entries beside the drop-down arrow (about a line's height wide).
        char text[32];
        HWND ports = GetDlgItem(dialog, IDC_PORT_LIST);
        HWND rates = GetDlgItem(dialog, IDC_BAUD_LIST);
        const int arrow = uitest::TextSizeInControl(ports, "X").cy;
        for (int p = 0; p < portCount; ++p) {
            std::snprintf(text, sizeof text, "COM %d (%X)", p + 1, portBase[p]);
            ExpectFits(ports, text, arrow);
        }
        for (int32_t rate : baudRates) ExpectFits(rates, std::to_string(rate), arrow);
    });
}

TEST_F(LayoutTest, AboutTextsFit) {
    Inside(IDM_ABOUT, [](HWND dialog) {
        EXPECT_EQ(ExpectTemplateTextsFit(dialog), 3 + 1);  // three lines filled at opening, OK
        ExpectFits(GetDlgItem(dialog, IDC_DRIVER_VERSION), "Driver version : V255.255");
        // An 8.3 program name, as long as they come.
        ExpectFits(GetDlgItem(dialog, IDC_PROGRAM_VERSION), "KT_FTG1X.EXE V2.04");
    });
}

}  // namespace

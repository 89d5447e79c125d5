// The device selection dialog: what it lists and shows at opening, the choice following the
// lists, and what each way of leaving it does to the selection, the panels and the fuse map.
#include <functional>
#include <string>
#include <vector>

#include "desktop/resources/velmo.h"
#include "desktop/shell/desktop_fixture.h"

namespace {

const std::string EVERY_THIRD = std::string(KTPROG_TEST_DATA) + "/jedec/kt5510f_every_third.jed";
const std::vector<std::string> TYPE_NAMES = {"KT5510F",          "KT5520FS",           "KT5530A",
                                             "KT5540F8 (8 PIN)", "KT5540F14 (14 PIN)", "KT5520FZ"};

std::string Panel(int id) {
    return uitest::ItemText(app.devicePanel, id);
}
std::string Checksum() {
    return uitest::ItemText(app.checksumPanel, IDC_CHECKSUM);
}
std::vector<uint8_t> Fuses() {
    return std::vector<uint8_t>(app.map.FuseBuffer.begin(), app.map.FuseBuffer.end());
}
LRESULT ItemData(HWND dialog, int list, int item) {
    return SendDlgItemMessage(dialog, list, LB_GETITEMDATA, static_cast<WPARAM>(item), 0);
}
LRESULT CurrentItem(HWND dialog, int list) {
    return SendDlgItemMessage(dialog, list, LB_GETCURSEL, 0, 0);
}

// The working map a fresh start-up with `typeIndex` selected has: cleared, with its fixed fuses.
std::vector<uint8_t> BlankMapOf(int16_t typeIndex) {
    Selection selection;
    selection.SelectType(typeIndex);
    FuseMap map;
    EXPECT_TRUE(AllocateBuffers(map));
    ClearBuffers(map);
    SetGeometry(map, selection);
    ComputeChecksum(map);
    return std::vector<uint8_t>(map.FuseBuffer.begin(), map.FuseBuffer.end());
}

// Start-up without a programmer (the question answered with OK), then a map from a file, so that
// a map that is kept can be told from one that was cleared.
class DeviceDialogTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        uitest::AnswerMessageBox(IDOK);
        ASSERT_TRUE(StartProgram());
        uitest::AnswerFileDialog(EVERY_THIRD);
        Command(IDM_LOAD);
        ASSERT_EQ(Checksum(), "0E52");
        loadedFuses = Fuses();
    }

    // Opens the dialog with the Device command and runs `action` inside it.
    static void RunDialog(std::function<void(HWND)> action) {
        uitest::ActInNextDialog(std::move(action));
        Command(IDM_DEVICE);
    }

    // Nothing of the program's device, panels or map changed.
    void ExpectNothingChanged() const {
        EXPECT_EQ(app.selection.selectedManufacturer, 0);
        EXPECT_EQ(app.selection.SelectedTypeIndex(), 0);
        EXPECT_EQ(Panel(IDC_MFR_NAME), "KETROVA");
        EXPECT_EQ(Panel(IDC_TYPE_NAME), "KT5510F");
        EXPECT_EQ(Panel(IDC_ADAPTOR_NAME), "KT7701");
        EXPECT_EQ(Checksum(), "0E52");
        EXPECT_EQ(app.map.checksum, 0x0E52u);
        EXPECT_EQ(app.map.fuseGeometry.totalFuses, 336);
        EXPECT_TRUE(Fuses() == loadedFuses) << "the map was changed";
    }

    std::vector<uint8_t> loadedFuses;
};

TEST_F(DeviceDialogTest, OpensWithTheCatalogueAndTheChoiceInForce) {
    bool ran = false;
    RunDialog([&](HWND dialog) {
        ran = true;
        EXPECT_EQ(uitest::WindowText(dialog), "Mfr./Type  Select");
        HWND manufacturerList = GetDlgItem(dialog, IDC_MFR_LIST);
        HWND typeList = GetDlgItem(dialog, IDC_TYPE_LIST);
        EXPECT_EQ(uitest::ListItems(manufacturerList), std::vector<std::string>{"KETROVA"});
        EXPECT_EQ(uitest::ListItems(typeList), TYPE_NAMES);
        EXPECT_EQ(ItemData(dialog, IDC_MFR_LIST, 0), 0);
        for (int i = 0; i < static_cast<int>(TYPE_NAMES.size()); ++i)
            EXPECT_EQ(ItemData(dialog, IDC_TYPE_LIST, i), i);
        EXPECT_EQ(CurrentItem(dialog, IDC_MFR_LIST), 0);
        EXPECT_EQ(CurrentItem(dialog, IDC_TYPE_LIST), 0);
        EXPECT_EQ(uitest::ItemText(dialog, IDC_WORKING_MFR), "KETROVA");
        EXPECT_EQ(uitest::ItemText(dialog, IDC_WORKING_TYPE), "KT5510F");
        EXPECT_EQ(app.workingManufacturer, 0);
        EXPECT_EQ(app.workingType, 0);

        // The choice above the lists follows them; the program's selection does not, yet.
        uitest::SelectItem(typeList, 4);
        EXPECT_EQ(uitest::ItemText(dialog, IDC_WORKING_TYPE), "KT5540F14 (14 PIN)");
        EXPECT_EQ(app.workingType, 4);
        uitest::SelectItem(manufacturerList, 0);  // the manufacturer's stored type comes back
        EXPECT_EQ(app.workingType, 0);
        EXPECT_EQ(CurrentItem(dialog, IDC_TYPE_LIST), 0);
        EXPECT_EQ(uitest::ListItems(typeList), TYPE_NAMES);  // filled afresh, not twice
        EXPECT_EQ(uitest::ItemText(dialog, IDC_WORKING_TYPE), "KT5510F");
        uitest::SelectItem(typeList, 2);
        EXPECT_EQ(uitest::ItemText(dialog, IDC_WORKING_TYPE), "KT5530A");
        EXPECT_EQ(Panel(IDC_TYPE_NAME), "KT5510F");
        EXPECT_EQ(app.selection.SelectedTypeIndex(), 0);
        uitest::Click(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_TRUE(ran);
    ExpectNothingChanged();
}

// Every way of leaving the dialog that keeps the choice in force.
TEST_F(DeviceDialogTest, LeavingWithTheChoiceInForceChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
    };
    auto ok = [](HWND dialog) { uitest::Click(GetDlgItem(dialog, IDOK)); };
    auto typeList = [](HWND dialog) { return GetDlgItem(dialog, IDC_TYPE_LIST); };
    const Case cases[] = {
        {"OK untouched", ok},
        {"another type, the first again, OK",
         [&](HWND dialog) {
             uitest::SelectItem(typeList(dialog), 2);
             uitest::SelectItem(typeList(dialog), 0);
             ok(dialog);
         }},
        {"double click on the type in force",
         [&](HWND dialog) { uitest::DoubleClickItem(typeList(dialog), 0); }},
        {"another type, Cancel",
         [&](HWND dialog) {
             uitest::SelectItem(typeList(dialog), 2);
             uitest::Click(GetDlgItem(dialog, IDCANCEL));
         }},
        {"another type, Escape",
         [&](HWND dialog) {
             uitest::SelectItem(typeList(dialog), 3);
             uitest::TypeKey(dialog, VK_ESCAPE);
         }},
        {"another type, the title bar's close button",
         [&](HWND dialog) {
             uitest::SelectItem(typeList(dialog), 5);
             uitest::CloseFromTitleBar(dialog);
         }},
    };
    const std::string title = uitest::WindowText(app.mainWindow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND shown;
        RunDialog([&](HWND dialog) {
            shown = dialog;
            c.act(dialog);
        });
        EXPECT_FALSE(IsWindow(shown)) << "the dialog is still open";
        ExpectNothingChanged();
        EXPECT_EQ(uitest::WindowText(app.mainWindow), title);
    }
}

// A different type confirmed: the selection, the Device panel, and a blank map of the new type
// with its fixed fuses and checksum; the port, the rate and the title stay.
TEST_F(DeviceDialogTest, ADifferentTypeConfirmedStartsABlankMapOfThatType) {
    struct Case {
        const char* name;
        int16_t type;
        bool doubleClick;
        const char* adaptor;
        const char* checksum;
        int totalFuses;
    };
    const Case cases[] = {
        {"KT5530A with OK", 2, false, "KT7703", "092C", 884},
        {"KT5530A with a double click", 2, true, "KT7703", "092C", 884},
        // The same geometry as the type in force, yet another type: the map starts blank too.
        {"KT5520FS with OK", 1, false, "KT7702", "02DC", 336},
        {"KT5540F8 with a double click", 3, true, "KT7704", "092C", 884},
    };
    const std::string title = uitest::WindowText(app.mainWindow);
    ASSERT_EQ(title, "KT_FTG1.EXE--" + EVERY_THIRD);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the loaded map of the first type.
        app.selection.SelectType(0);
        SetGeometry(app.map, app.selection);
        std::copy(loadedFuses.begin(), loadedFuses.end(), app.map.FuseBuffer.begin());
        app.map.checksum = ComputeChecksum(app.map);
        ShowChecksum();
        SetDlgItemText(app.devicePanel, IDC_TYPE_NAME, "KT5510F");
        SetDlgItemText(app.devicePanel, IDC_ADAPTOR_NAME, "KT7701");
        ASSERT_EQ(Checksum(), "0E52");

        RunDialog([&](HWND dialog) {
            HWND typeList = GetDlgItem(dialog, IDC_TYPE_LIST);
            if (c.doubleClick) {
                uitest::DoubleClickItem(typeList, c.type);
            } else {
                uitest::SelectItem(typeList, c.type);
                uitest::Click(GetDlgItem(dialog, IDOK));
            }
        });
        EXPECT_EQ(app.selection.selectedManufacturer, 0);
        EXPECT_EQ(app.selection.SelectedTypeIndex(), c.type);
        EXPECT_EQ(Panel(IDC_MFR_NAME), "KETROVA");
        EXPECT_EQ(Panel(IDC_TYPE_NAME), TYPE_NAMES[c.type]);
        EXPECT_EQ(Panel(IDC_ADAPTOR_NAME), c.adaptor);
        EXPECT_EQ(Panel(IDC_PORT_TEXT), "COM2(2F8)");
        EXPECT_EQ(Panel(IDC_BAUD_TEXT), "9600");
        EXPECT_EQ(Checksum(), c.checksum);
        EXPECT_EQ(app.map.fuseGeometry.totalFuses, c.totalFuses);
        EXPECT_EQ(app.map.fuseGeometry.deviceCode,
                  builtInCatalogue.manufacturers[0].types[c.type].deviceCode);
        EXPECT_TRUE(Fuses() == BlankMapOf(c.type)) << "not the blank map of the new type";
        EXPECT_EQ(uitest::WindowText(app.mainWindow), title);  // still the file loaded last
    }
}

// The choice survives the program: the settings file written at Exit holds the new type.
TEST_F(DesktopTest, TheTypeChosenIsWrittenToTheSettingsAtExit) {
    uitest::AnswerMessageBox(IDOK);  // no programmer
    RunProgram([] {
        uitest::ActInNextDialog(
            [](HWND dialog) { uitest::DoubleClickItem(GetDlgItem(dialog, IDC_TYPE_LIST), 4); });
        Command(IDM_DEVICE);
        EXPECT_EQ(Panel(IDC_TYPE_NAME), "KT5540F14 (14 PIN)");
        Command(IDM_EXIT);
    });
    EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n4\r\n3\r\n");
}

}  // namespace

// The setup dialogs: the device selection (what it lists, the choice following the lists, what
// each way of leaving it does to the selection, the panels and the map), the port setup with the
// simulator (the lists, the programmer's status and why not, the rate switch from the previous
// rate, Cancel, no present port, a port bound once), and the About box (the driver version the
// programmer reports, asked at every opening).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <vector>

#include "desktop/setup_dialogs/about_box.h"
#include "desktop/setup_dialogs/device_dialog.h"
#include "desktop/setup_dialogs/port_dialog.h"
#include "desktop_fixture.h"
#include "link/serial_port.h"
#include "settings/port_bindings.h"

namespace {

// ---- Device selection

class DeviceDialogTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartWithoutProgrammer());
        window->LoadMapFile(QString(KTPROG_TEST_DATA) + "/jedec/kt5510f_every_third.jed");
        title = window->windowTitle().toStdString();
    }
    void InDialog(std::function<void(DeviceDialog*)> inside) {
        WhenShown<DeviceDialog>(std::move(inside));
        Trigger("device");
    }
    std::string title;
};

TEST_F(DeviceDialogTest, OpensWithTheCatalogueAndTheChoiceInForce) {
    std::vector<std::string> makers, types;
    std::string maker, type;
    int current = -1;
    InDialog([&](DeviceDialog* dialog) {
        auto* m = Child<QListWidget>(dialog, "manufacturers");
        auto* t = Child<QListWidget>(dialog, "types");
        for (int i = 0; i < m->count(); ++i) makers.push_back(m->item(i)->text().toStdString());
        for (int i = 0; i < t->count(); ++i) types.push_back(t->item(i)->text().toStdString());
        current = t->currentRow();
        maker = Child<QLabel>(dialog, "manufacturerName")->text().toStdString();
        // The choice shown above follows the lists.
        QTest::keyClick(t, Qt::Key_Down);
        type = Child<QLabel>(dialog, "typeName")->text().toStdString();
        EXPECT_EQ(dialog->windowTitle(), "Mfr./Type  Select");
        dialog->reject();
    });
    EXPECT_EQ(makers, std::vector<std::string>{"KETROVA"});
    EXPECT_EQ(types, (std::vector<std::string>{"KT5510F", "KT5520FS", "KT5530A", "KT5540F8 (8 PIN)",
                                               "KT5540F14 (14 PIN)", "KT5520FZ"}));
    EXPECT_EQ(current, 0);
    EXPECT_EQ(maker, "KETROVA");
    EXPECT_EQ(type, "KT5520FS");
}

// OK on the choice in force, another type chosen and then the first again, and Cancel after a
// change all keep the map, the checksum and the panels.
TEST_F(DeviceDialogTest, LeavingWithTheChoiceInForceChangesNothing) {
    const std::vector<uint8_t> map(state->map.FuseBuffer.begin(), state->map.FuseBuffer.end());
    const std::function<void(DeviceDialog*)> ways[] = {
        [](DeviceDialog* d) { QTest::mouseClick(Child<QPushButton>(d, "ok"), Qt::LeftButton); },
        [](DeviceDialog* d) {
            auto* t = Child<QListWidget>(d, "types");
            t->setCurrentRow(2);
            t->setCurrentRow(0);
            QTest::keyClick(t, Qt::Key_Return);  // OK is the default button
        },
        [](DeviceDialog* d) {
            Child<QListWidget>(d, "types")->setCurrentRow(2);
            QTest::keyClick(d, Qt::Key_Escape);
        },
    };
    for (const auto& leave : ways) {
        InDialog(leave);
        EXPECT_EQ(std::vector<uint8_t>(state->map.FuseBuffer.begin(), state->map.FuseBuffer.end()),
                  map);
        EXPECT_EQ(Shown("checksum"), "0E52");
        EXPECT_EQ(Shown("type"), "KT5510F");
        EXPECT_EQ(state->selection.SelectedTypeIndex(), 0);
    }
}

// A different type confirmed (with OK, or a double click on it): the selection, the Device panel,
// and a blank map of the new type with its fixed fuses and checksum; the port, the rate and the
// title stay. The settings file written at the end holds the new type.
TEST_F(DeviceDialogTest, ADifferentTypeConfirmedStartsABlankMapOfThatType) {
    for (bool doubleClick : {false, true}) {
        SCOPED_TRACE(doubleClick ? "double click" : "OK");
        InDialog([doubleClick](DeviceDialog* d) {
            auto* t = Child<QListWidget>(d, "types");
            t->setCurrentRow(doubleClick ? 0 : 2);
            if (doubleClick) {
                QListWidgetItem* item = t->item(2);
                t->setCurrentItem(item);
                emit t->itemDoubleClicked(item);
            } else {
                QTest::mouseClick(Child<QPushButton>(d, "ok"), Qt::LeftButton);
            }
        });
        EXPECT_EQ(state->selection.SelectedTypeIndex(), 2);
        EXPECT_EQ(Shown("type"), "KT5530A");
        EXPECT_EQ(Shown("adaptor"), "KT7703");
        EXPECT_EQ(Shown("checksum"), "092C");
        EXPECT_EQ(Shown("port"), "COM2(2F8)");
        EXPECT_EQ(window->windowTitle().toStdString(), title);
        EXPECT_EQ(state->map.fuseGeometry.totalFuses, 884);
        if (!doubleClick) {  // back to the first type for the next round
            InDialog([](DeviceDialog* d) {
                Child<QListWidget>(d, "types")->setCurrentRow(0);
                d->accept();
            });
            EXPECT_EQ(Shown("checksum"), "02DC");
        }
    }
    window->close();
    EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n2\r\n3\r\n");
}

// ---- Port setup

class PortDialogTest : public DesktopTest {
  protected:
    struct Seen {
        std::vector<std::string> ports;
        std::vector<int> portIndexes;
        std::vector<std::string> rates;
        std::string port, rate, status, why;
    };
    static Seen Look(PortDialog* dialog) {
        Seen seen;
        auto* ports = Child<QComboBox>(dialog, "ports");
        auto* rates = Child<QComboBox>(dialog, "rates");
        for (int i = 0; i < ports->count(); ++i) {
            seen.ports.push_back(ports->itemText(i).toStdString());
            seen.portIndexes.push_back(ports->itemData(i).toInt());
        }
        for (int i = 0; i < rates->count(); ++i)
            seen.rates.push_back(rates->itemText(i).toStdString());
        seen.port = ports->currentText().toStdString();
        seen.rate = rates->currentText().toStdString();
        seen.status = Child<QLabel>(dialog, "status")->text().toStdString();
        auto* why = Child<QLabel>(dialog, "why");
        seen.why = why->isVisibleTo(dialog) ? why->text().toStdString() : "";
        return seen;
    }
    // Opens Setup, runs `inside`, then Cancel.
    void InDialog(std::function<void(PortDialog*)> inside) {
        WhenShown<PortDialog>([inside](PortDialog* dialog) {
            inside(dialog);
            QTest::mouseClick(Child<QPushButton>(dialog, "cancel"), Qt::LeftButton);
        });
        Trigger("setup");
    }
};

// Only present ports are listed, each with its port index; the programmer is looked for at
// opening on the port that is open.
TEST_F(PortDialogTest, OpensWithThePresentPortsTheRatesAndTheProgrammerFound) {
    ASSERT_TRUE(sim.Start()) << sim.Error();
    Connect(1, sim);
    Connect(3, sim);  // the same programmer, but only COM1 is in force
    WriteFile("KT_FTG1.DAT", "0\r\n0\r\n0\r\n3\r\n");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(answers.boxes.empty());
    Seen seen;
    InDialog([&](PortDialog* dialog) { seen = Look(dialog); });
    EXPECT_EQ(seen.ports, (std::vector<std::string>{"COM 1 (3F8)", "COM 3 (3E8)"}));
    EXPECT_EQ(seen.portIndexes, (std::vector<int>{0, 2}));
    EXPECT_EQ(seen.rates, (std::vector<std::string>{"57600", "28800", "19200", "9600"}));
    EXPECT_EQ(seen.port, "COM 1 (3F8)");
    EXPECT_EQ(seen.rate, "9600");
    EXPECT_EQ(seen.status, "EXIST");
    EXPECT_EQ(seen.why, "");
}

// OK with a new rate finds the programmer at the old rate and switches it; the dialog stays open
// and the next OK starts from the new rate. Cancel after changing the lists changes nothing.
TEST_F(PortDialogTest, ANewRateSwitchesTheProgrammerFromTheRateItWasAtAndCancelKeepsAll) {
    ASSERT_NO_FATAL_FAILURE(StartWithSim());
    Seen afterOk, afterSecondOk;
    bool stayedOpen = false;
    InDialog([&](PortDialog* dialog) {
        Child<QComboBox>(dialog, "rates")->setCurrentIndex(0);  // 57600
        QTest::mouseClick(Child<QPushButton>(dialog, "ok"), Qt::LeftButton);
        afterOk = Look(dialog);
        stayedOpen = dialog->isVisible();
        QTest::keyClick(Child<QComboBox>(dialog, "rates"), Qt::Key_Return);  // OK is the default
        afterSecondOk = Look(dialog);
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(afterOk.status, "EXIST");
    EXPECT_EQ(afterSecondOk.status, "EXIST");
    EXPECT_EQ(Shown("rate"), "57600");
    EXPECT_EQ(state->linkSettings.baudIndex, 0);
    std::vector<std::string> rates;
    for (const std::string& line : sim.LogLines())
        if (line.rfind("rate ", 0) == 0) rates.push_back(line);
    ASSERT_FALSE(rates.empty()) << sim.Log();
    EXPECT_EQ(rates.back(), "rate 57600") << sim.Log();

    InDialog([](PortDialog* dialog) { Child<QComboBox>(dialog, "rates")->setCurrentIndex(3); });
    EXPECT_EQ(Shown("rate"), "57600");
    EXPECT_EQ(state->linkSettings.baudIndex, 0);
    window->close();
    EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n0\r\n0\r\n");
}

// After a start-up without an answer the port is closed: "NOT EXIST" at once; OK opens the port
// again and looks once more, and says why it found none.
TEST_F(PortDialogTest, NotExistAtOnceAndOkLooksAgainAndSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(StartWithoutProgrammer());
    Seen atOpening, afterOk;
    InDialog([&](PortDialog* dialog) {
        atOpening = Look(dialog);
        QTest::mouseClick(Child<QPushButton>(dialog, "ok"), Qt::LeftButton);
        afterOk = Look(dialog);
    });
    EXPECT_EQ(atOpening.status, "NOT EXIST");
    EXPECT_EQ(afterOk.status, "NOT EXIST");
    EXPECT_EQ(afterOk.why.rfind(
                  "cannot open COM2 (" + directory.File("no-port-2") + "): no such device", 0),
              0u)
        << afterOk.why;
}

// A port bound once (with ktprog-cli ports --bind) leads to its device when no variable names
// one, and its tip says where the device was named.
TEST_F(PortDialogTest, APortBoundOnceLeadsToItsDeviceAndSaysSo) {
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ports[1].reset();
    unsetenv("KTPROG_COM2");
    ASSERT_EQ(SavePortBinding(PortBindingsPath(), 2, sim.LinkPath()), 0);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(answers.boxes.empty());
    std::string tip;
    InDialog([&](PortDialog* dialog) {
        tip = Child<QComboBox>(dialog, "ports")->toolTip().toStdString();
    });
    EXPECT_EQ(tip, "COM2: " + sim.LinkPath() + " (bound with ktprog-cli ports --bind)");
    EXPECT_EQ(Child<QLabel>(window.get(), "port")->toolTip().toStdString(), tip);
}

// No port present at start-up: the list is empty, and OK keeps the port in force, applies the
// rate and tries that port again.
TEST_F(PortDialogTest, WithNoPresentPortOkKeepsThePortInForce) {
    ASSERT_NO_FATAL_FAILURE(StartWithoutProgrammer());
    Seen seen;
    InDialog([&](PortDialog* dialog) {
        Child<QComboBox>(dialog, "rates")->setCurrentIndex(1);
        QTest::mouseClick(Child<QPushButton>(dialog, "ok"), Qt::LeftButton);
        seen = Look(dialog);
    });
    EXPECT_TRUE(seen.ports.empty());
    EXPECT_EQ(state->linkSettings.portIndex, 1);
    EXPECT_EQ(Shown("rate"), "28800");
    EXPECT_EQ(seen.status, "NOT EXIST");
}

// A port held by another program shows "NOT EXIST" and who holds it.
TEST_F(PortDialogTest, ABusyPortSaysWhoHoldsIt) {
    ASSERT_NO_FATAL_FAILURE(StartWithSim());
    Seen seen;
    SerialLink other;
    InDialog([&](PortDialog* dialog) {
        ClosePort(state->link);
        ASSERT_EQ(OpenPort(other, sim.LinkPath()), 1);
        QTest::mouseClick(Child<QPushButton>(dialog, "ok"), Qt::LeftButton);
        seen = Look(dialog);
    });
    EXPECT_EQ(seen.status, "NOT EXIST");
    EXPECT_NE(seen.why.find("busy: held by desktop_test (pid " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << seen.why;
}

// ---- About

struct VersionCase {
    const char* reported;  // by the simulator
    const char* shown;
};

class AboutTest : public DesktopTest, public ::testing::WithParamInterface<VersionCase> {};

std::vector<std::string> AboutLines(MainWindow& window) {
    std::vector<std::string> lines;
    WhenShown<AboutBox>([&lines](AboutBox* box) {
        for (const char* name : {"model", "program", "driver"})
            lines.push_back(Child<QLabel>(box, name)->text().toStdString());
        QTest::keyClick(box, Qt::Key_Return);
    });
    window.Action("about")->trigger();
    return lines;
}

// The minor number has two digits at least, and more when it needs them.
TEST_P(AboutTest, ShowsTheDriverVersionTheProgrammerReports) {
    ASSERT_NO_FATAL_FAILURE(StartWithSim({"--driver-version", GetParam().reported}));
    EXPECT_EQ(AboutLines(*window),
              (std::vector<std::string>{"Model : Ketrova Programmer", "KT_FTG1.EXE V2.04",
                                        GetParam().shown}));
    // Asked at every opening.
    AboutLines(*window);
    EXPECT_EQ(sim.CountLogLines("command h version"), 2) << sim.Log();
}

INSTANTIATE_TEST_SUITE_P(Versions, AboutTest,
                         ::testing::Values(VersionCase{"1.5", "Driver version : V1.05"},
                                           VersionCase{"2.40", "Driver version : V2.40"},
                                           VersionCase{"1.123", "Driver version : V1.123"}));

// Without a programmer both bytes read as 0.
TEST_F(DesktopTest, AboutWithoutAProgrammerShowsV000) {
    ASSERT_NO_FATAL_FAILURE(StartWithoutProgrammer());
    EXPECT_EQ(AboutLines(*window)[2], "Driver version : V0.00");
}

}  // namespace

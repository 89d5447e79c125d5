// Start-up and shutdown of the desktop program, with the simulator as the programmer and without
// any: the question and why it came, the panels, the settings file, the port that stands in for
// an absent one, the end command, the memory the map cannot have.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QMenuBar>
#include <QPushButton>

#include "desktop/setup_dialogs/about_box.h"
#include "desktop/setup_dialogs/port_dialog.h"
#include "desktop_fixture.h"
#include "link/serial_port.h"
#include "support/pty_peer.h"

namespace {

using StartupTest = DesktopTest;

TEST_F(StartupTest, WithTheProgrammerNothingIsAskedAndThePanelsShowTheSelection) {
    ASSERT_NO_FATAL_FAILURE(StartWithSim());
    EXPECT_EQ(window->windowTitle().toStdString(), "KT_FTG1.EXE--( V2.04 )");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Shown("manufacturer"), "KETROVA");
    EXPECT_EQ(Shown("type"), "KT5510F");
    EXPECT_EQ(Shown("adaptor"), "KT7701");
    EXPECT_EQ(Shown("port"), "COM2(2F8)");
    EXPECT_EQ(Shown("rate"), "9600");
    EXPECT_EQ(Shown("checksum"), "02DC");
    EXPECT_FALSE(Child<QLabel>(window.get(), "keptPort")->isVisible());
    window->close();
    EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n0\r\n3\r\n");
    EXPECT_TRUE(sim.WaitForLogLine("command W shutdown")) << sim.Log();
}

// A file named on the command line is loaded once start-up is done, as File > Load loads it.
TEST_F(StartupTest, AFileGivenAtStartIsLoadedAsLoadDoes) {
    const std::string map = std::string(KTPROG_TEST_DATA) + "/jedec/kt5510f_every_third.jed";
    state->startFile = map;
    ASSERT_NO_FATAL_FAILURE(StartWithSim());
    EXPECT_EQ(window->windowTitle().toStdString(), "KT_FTG1.EXE--" + map);
    EXPECT_EQ(Shown("checksum"), "0E52");

    // A file that cannot be read gets Load's box over the main window.
    window.reset();
    state = std::make_unique<ProgramState>();
    state->modulePath = directory.File("KT_FTG1.EXE");
    state->startFile = directory.File("missing.jed");
    ASSERT_TRUE(Start());
    ASSERT_FALSE(answers.boxes.empty());
    EXPECT_EQ(answers.boxes.back().text,
              "Error opening " + directory.File("missing.jed") + ": No such file or directory.");
    EXPECT_EQ(answers.boxes.back().caption, "Error");
    EXPECT_EQ(answers.boxes.back().icon, QMessageBox::Critical);
}

TEST_F(StartupTest, StoredChoicesAreShownAndWrittenBackAtTheEnd) {
    ASSERT_TRUE(sim.Start({"--rate", "57600"})) << sim.Error();
    Connect(4, sim);
    WriteFile("KT_FTG1.DAT", "3\r\n0\r\n4\r\n0\r\n");
    ASSERT_TRUE(Start());
    EXPECT_TRUE(answers.boxes.empty());
    EXPECT_EQ(Shown("type"), "KT5540F14 (14 PIN)");
    EXPECT_EQ(Shown("port"), "COM4(2E8)");
    EXPECT_EQ(Shown("rate"), "57600");
    EXPECT_EQ(Shown("checksum"), "092C");
    window->close();
    EXPECT_EQ(ReadFile(SettingsFile()), "3\r\n0\r\n4\r\n0\r\n");
}

// The menus with their mnemonics, the operations' keys in either case, the buttons in their
// place and order, the window's first place and size.
TEST_F(StartupTest, TheMainWindowHasItsMenusKeysButtonsAndPlace) {
    ASSERT_NO_FATAL_FAILURE(StartWithoutProgrammer());
    std::vector<std::string> menus;
    for (QAction* bar : window->menuBar()->actions()) {
        menus.push_back(bar->text().toStdString());
        if (bar->menu())
            for (QAction* item : bar->menu()->actions())
                menus.push_back(
                    "  " + (item->isSeparator() ? std::string("-") : item->text().toStdString()));
    }
    EXPECT_EQ(menus,
              (std::vector<std::string>{"&File", "  &Load JEDEC File", "  &Save JEDEC File", "  -",
                                        "  &Exit", "&Edit", "  &Edit", "&Device", "  &Device",
                                        "&Operation", "  &Read", "  &Blank", "  &Program",
                                        "  &Verify", "  -", "  &Auto(B+P+V)", "&Setup", "&About"}));
    for (const auto& [action, key] : std::vector<std::pair<const char*, const char*>>{
             {"read", "R"}, {"blank", "B"}, {"program", "P"}, {"verify", "V"}, {"auto", "A"}})
        EXPECT_EQ(window->Action(action)->shortcuts(),
                  (QList<QKeySequence>{QKeySequence(key), QKeySequence(QString("Shift+") + key)}))
            << action;
    const char* buttons[] = {"readButton", "blankButton", "programButton", "verifyButton",
                             "autoButton"};
    const char* texts[] = {"&Read", "&Blank check", "&Program", "&Verify", "&Auto"};
    std::vector<QRect> places;
    for (size_t i = 0; i < 5; ++i) {
        auto* button = Child<QPushButton>(window.get(), buttons[i]);
        EXPECT_EQ(button->text().toStdString(), texts[i]);
        places.push_back(button->geometry());
    }
    // Read alone on top; Blank check and Program side by side, Verify and Auto below them.
    EXPECT_EQ(places[0].left(), places[1].left());
    EXPECT_GT(places[1].top() - places[0].bottom(), places[3].top() - places[1].bottom());
    EXPECT_EQ(places[1].top(), places[2].top());
    EXPECT_EQ(places[3].top(), places[4].top());
    EXPECT_EQ(places[2].left(), places[4].left());
    EXPECT_GT(places[2].left(), places[1].right());
    const QRect device = Child<QWidget>(window.get(), "devicePanel")->geometry();
    const QRect checksum = Child<QWidget>(window.get(), "checksumPanel")->geometry();
    EXPECT_GT(device.left(), places[2].right());
    EXPECT_EQ(checksum.left(), device.left());
    EXPECT_GT(checksum.top(), device.bottom());
    EXPECT_EQ(window->size(), QSize(600, 450));
    // The panels stay where they are when the window grows.
    window->resize(900, 700);
    QApplication::processEvents();
    EXPECT_EQ(Child<QWidget>(window.get(), "devicePanel")->geometry().topLeft(), device.topLeft());
}

// A port whose device is absent at start-up (an adapter unplugged) gives way to the lowest
// present port for the run, but stays the user's: the settings file keeps it unless the user
// chose another port in Setup. The Device panel says which port the settings keep and why it
// could not be used, as the link says it.
TEST_F(StartupTest, AnAbsentStoredPortIsKeptAndTheDevicePanelSaysWhy) {
    for (bool chooseInSetup : {false, true}) {
        SCOPED_TRACE(chooseInSetup ? "chosen in Setup" : "kept");
        SimProcess programmer;
        ASSERT_TRUE(programmer.Start({"--chip", "blank"})) << programmer.Error();
        Connect(2, programmer);
        WriteFile("KT_FTG1.DAT", "3\r\n0\r\n0\r\n3\r\n");  // COM4, absent
        window.reset();
        state = std::make_unique<ProgramState>();
        state->modulePath = directory.File("KT_FTG1.EXE");
        ASSERT_TRUE(Start());
        EXPECT_EQ(Shown("port"), "COM2(2F8)");
        auto* kept = Child<QLabel>(window.get(), "keptPort");
        EXPECT_TRUE(kept->isVisible());
        EXPECT_EQ(kept->text().toStdString().rfind(
                      "COM4 (" + directory.File("no-port-4") + "): no such device", 0),
                  0u)
            << kept->text().toStdString();
        if (chooseInSetup) {
            WhenShown<PortDialog>([](PortDialog* dialog) {
                dialog->accept();  // COM2, the only port listed
                dialog->reject();
            });
            Trigger("setup");
            EXPECT_FALSE(kept->isVisible());
        }
        window->close();
        EXPECT_EQ(ReadFile(SettingsFile()),
                  chooseInSetup ? "1\r\n0\r\n0\r\n3\r\n" : "3\r\n0\r\n0\r\n3\r\n");
    }
}

// Without an answering programmer the user is asked, and the box says why as the command line
// says it: the port that did not open and why (no such device, busy and by whom), or the
// programmer that did not answer. OK runs on with the port closed; Cancel ends the program. The
// settings file is written either way.
struct NoProgrammerCase {
    const char* name;
    QMessageBox::StandardButton answer;
    const char* cause;
};

class NoProgrammerTest : public DesktopTest,
                         public ::testing::WithParamInterface<NoProgrammerCase> {};

TEST_P(NoProgrammerTest, TheUserIsAskedWhetherToGoOnAndToldWhy) {
    const NoProgrammerCase& c = GetParam();
    const std::string cause = c.cause;
    PtyPeer silent;
    SerialLink holder;
    std::string expected;
    if (cause == "absent") {
        expected = "cannot open COM2 (" + directory.File("no-port-2") + "): no such device";
    } else if (cause == "silent") {
        ASSERT_TRUE(silent.Ok());
        PointPort(2, silent.Path());
        expected = "the programmer on COM2 (" + silent.Path() + ") did not answer at any rate";
    } else {  // busy: another program holds the port's lock (here the test itself)
        ASSERT_TRUE(sim.Start()) << sim.Error();
        Connect(2, sim);
        ASSERT_EQ(OpenPort(holder, sim.LinkPath()), 1);
        expected = "cannot open COM2 (" + sim.LinkPath() + "): busy: held by desktop_test (pid " +
                   std::to_string(getpid()) + ")";
    }
    answers.boxAnswers.push_back(c.answer);
    EXPECT_EQ(Start(), c.answer == QMessageBox::Ok);
    ASSERT_EQ(answers.boxes.size(), 1u);
    const BoxRecord& box = answers.boxes[0];
    EXPECT_EQ(box.text,
              "Error Identification on hardware !\n\nPress <OK> to continue testing...\nor press "
              "<Cancel> to Quit ");
    EXPECT_EQ(box.caption, "Programmer Status");
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_EQ(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.informative.rfind(expected, 0), 0u) << box.informative;
    EXPECT_FALSE(state->link.IsOpen());
    EXPECT_EQ(Child<QWidget>(window.get(), "devicePanel")->isVisible(),
              c.answer == QMessageBox::Ok);
    window->close();
    EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n0\r\n3\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, NoProgrammerTest,
                         ::testing::Values(NoProgrammerCase{"AbsentOk", QMessageBox::Ok, "absent"},
                                           NoProgrammerCase{"AbsentCancel", QMessageBox::Cancel,
                                                            "absent"},
                                           NoProgrammerCase{"SilentOk", QMessageBox::Ok, "silent"},
                                           NoProgrammerCase{"BusyOk", QMessageBox::Ok, "busy"}),
                         [](const ::testing::TestParamInfo<NoProgrammerCase>& info) {
                             return std::string(info.param.name);
                         });

// A settings file that cannot be written is named on the standard error with the reason; the
// program ends as it would otherwise.
TEST_F(StartupTest, ASettingsFileThatCannotBeWrittenIsNamedOnTheStandardError) {
    ASSERT_EQ(mkdir(SettingsFile().c_str(), 0700), 0);
    ASSERT_NO_FATAL_FAILURE(StartWithoutProgrammer());
    testing::internal::CaptureStderr();
    window->close();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ktprog: the settings were not written to " + SettingsFile() + ": "),
              std::string::npos)
        << err;
}

// Exit and the window's close both run the whole shutdown: the settings, the end command.
TEST_F(StartupTest, ExitAndTheWindowsCloseRunTheShutdown) {
    for (bool exit : {true, false}) {
        SimProcess programmer;
        ASSERT_TRUE(programmer.Start({"--chip", "blank"})) << programmer.Error();
        Connect(2, programmer);
        std::remove(SettingsFile().c_str());
        window.reset();
        state = std::make_unique<ProgramState>();
        state->modulePath = directory.File("KT_FTG1.EXE");
        ASSERT_TRUE(Start());
        ASSERT_TRUE(programmer.WaitForLogLine("esc"));
        if (exit)
            Trigger("exit");
        else
            window->close();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n0\r\n3\r\n");
        EXPECT_TRUE(programmer.WaitForLogLine("command W shutdown")) << programmer.Log();
    }
}

// Memory that gives the first `gives` blocks asked of it and refuses the rest.
class ScarceMemory : public std::pmr::memory_resource {
  public:
    explicit ScarceMemory(int gives) : gives_(gives) {}

  private:
    void* do_allocate(size_t bytes, size_t alignment) override {
        if (gives_-- <= 0) throw std::bad_alloc();
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    void do_deallocate(void* p, size_t bytes, size_t alignment) override {
        std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    }
    bool do_is_equal(const memory_resource& other) const noexcept override {
        return this == &other;
    }
    int gives_;
};

// The fuse buffers that cannot be had end the start-up after a box; nothing reaches the port.
TEST_F(StartupTest, AMissingBufferEndsTheStartUp) {
    for (int gives : {0, 1}) {
        ScarceMemory scarce(gives);
        SimProcess programmer;
        ASSERT_TRUE(programmer.Start()) << programmer.Error();
        Connect(2, programmer);
        window.reset();
        state = std::make_unique<ProgramState>(&scarce);
        state->modulePath = directory.File("KT_FTG1.EXE");
        answers.boxes.clear();
        EXPECT_FALSE(Start());
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0].text, "Memory Size not enougth!\n\nPress <OK> to Exit");
        EXPECT_EQ(answers.boxes[0].caption, "Programmer Status");
        EXPECT_EQ(answers.boxes[0].buttons, QMessageBox::Ok);
        EXPECT_FALSE(window->isVisible());
        QTest::qWait(ABSENT_MS);
        for (const std::string& line : programmer.LogLines())
            EXPECT_EQ(line.rfind("listening on ", 0), 0u) << line;  // nothing reached it
        EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n0\r\n3\r\n");
        window.reset();
        state.reset();
    }
    state = std::make_unique<ProgramState>();
}

// Stored under another name the program still starts with the built-in name in its title, but
// uses its own name afterwards; the settings file keeps its fixed name beside it.
TEST_F(StartupTest, AProgramUnderAnotherNameTitlesWithTheBuiltInNameFirst) {
    state->modulePath = directory.File("TEST.EXE");
    ASSERT_NO_FATAL_FAILURE(StartWithoutProgrammer());
    EXPECT_EQ(window->windowTitle().toStdString(), "KT_FTG1.EXE--( V2.04 )");
    const std::string map = std::string(KTPROG_TEST_DATA) + "/jedec/kt5510f_every_third.jed";
    window->LoadMapFile(QString::fromStdString(map));
    EXPECT_EQ(window->windowTitle().toStdString(), "TEST.EXE--" + map);
    std::string program;
    WhenShown<AboutBox>([&](AboutBox* box) {
        program = Child<QLabel>(box, "program")->text().toStdString();
        box->accept();
    });
    Trigger("about");
    EXPECT_EQ(program, "TEST.EXE V2.04");
    window->close();
    EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n0\r\n3\r\n");
}

}  // namespace

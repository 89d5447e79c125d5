// Start-up and shutdown of the desktop program, with the simulator as the programmer and without
// any: the question, the panels, the settings file, the end command, the exit code.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory_resource>
#include <new>
#include <string>
#include <vector>

#include "desktop/setup_dialogs/port_dialog.h"
#include "desktop_fixture.h"
#include "platform/system/serial.h"

namespace {

const char* const IDENTIFICATION_TEXT =
    "Error Identification on hardware !\n\nPress <OK> to continue testing...\n"
    "or press <Cancel> to Quit ";
const char* const MEMORY_TEXT = "Memory Size not enougth!\n\nPress <OK> to Exit";
const char* const SHUTDOWN_LINE = "command W shutdown";

using StartupTest = DesktopTest;

TEST_F(StartupTest, WithTheProgrammerNothingIsAskedAndThePanelsShowTheSelection) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--rate", "9600", "--chip", "blank"})) << sim.Error();
    Connect(2, sim);
    bool ran = false;
    int exitCode = RunProgram([&] {
        ran = true;
        EXPECT_TRUE(uitest::MessageBoxes().empty());
        EXPECT_TRUE(app.link.IsOpen());  // the link is up
        EXPECT_EQ(app.link.devicePath(), sim.LinkPath());
        EXPECT_EQ(uitest::WindowText(app.mainWindow), "KT_FTG1.EXE--( V2.04 )");
        EXPECT_TRUE(uitest::IsVisible(app.mainWindow));
        EXPECT_EQ(uitest::ItemText(app.devicePanel, IDC_MFR_NAME), "KETROVA");
        EXPECT_EQ(uitest::ItemText(app.devicePanel, IDC_TYPE_NAME), "KT5510F");
        EXPECT_EQ(uitest::ItemText(app.devicePanel, IDC_ADAPTOR_NAME), "KT7701");
        EXPECT_EQ(uitest::ItemText(app.devicePanel, IDC_PORT_TEXT), "COM2(2F8)");
        EXPECT_EQ(uitest::ItemText(app.devicePanel, IDC_BAUD_TEXT), "9600");
        EXPECT_EQ(uitest::ItemText(app.checksumPanel, IDC_CHECKSUM), "02DC");
        EXPECT_EQ(uitest::WindowText(app.devicePanel), "Device");
        EXPECT_EQ(uitest::WindowText(app.checksumPanel), "  Checksum ");
        EXPECT_EQ(app.map.FuseBuffer.size(), static_cast<size_t>(BUFFER_SIZE));
        EXPECT_EQ(app.map.ReadBackBuffer.size(), static_cast<size_t>(BUFFER_SIZE));
        Command(IDM_EXIT);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n0\r\n3\r\n");
    EXPECT_TRUE(sim.WaitForLogLine(SHUTDOWN_LINE)) << sim.Log();
    EXPECT_FALSE(app.link.IsOpen());
    EXPECT_TRUE(BuffersFreed());
    EXPECT_FALSE(IsWindow(app.mainWindow));
    EXPECT_FALSE(app.devicePanel);
    EXPECT_FALSE(app.checksumPanel);
}

// A file named on the command line (a double click in the file manager) is loaded once start-up
// is done, as File > Load loads it: the checksum and the title follow, and a file that cannot be
// read gets Load's box over the main window.
TEST_F(StartupTest, AFileGivenAtStartIsLoadedAsLoadDoes) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--rate", "9600"})) << sim.Error();
    Connect(2, sim);
    const std::string map = directory.File("clock map.jed");
    WriteFile("clock map.jed",
              ReadFile(std::string(KTPROG_TEST_DATA) + "/jedec/kt5510f_every_third.jed"));
    struct Case {
        std::string file;
        std::string title;
        std::string checksum;
        std::vector<std::string> boxes;
    } cases[] = {
        {map, "ktprog--" + map, "0E52", {}},
        {directory.File("gone.jed"),
         "ktprog--" + directory.File("gone.jed"),
         "02DC",
         {"Error opening " + directory.File("gone.jed") + ": No such file or directory."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        uitest::Reset();
        uitest::Install();
        app = Desktop{};
        app.modulePath = directory.File("ktprog");
        app.startFile = c.file;
        bool ran = false;
        RunProgram([&] {
            ran = true;
            EXPECT_EQ(uitest::WindowText(app.mainWindow), c.title);
            EXPECT_EQ(uitest::ItemText(app.checksumPanel, IDC_CHECKSUM), c.checksum);
            std::vector<std::string> boxes;
            for (const uitest::MessageBoxRecord& box : uitest::MessageBoxes()) {
                boxes.push_back(box.text);
                EXPECT_EQ(box.owner, app.mainWindow);
                EXPECT_TRUE(box.ownerVisible);
            }
            EXPECT_EQ(boxes, c.boxes);
            Command(IDM_EXIT);
        });
        EXPECT_TRUE(ran);
    }
}

TEST_F(StartupTest, StoredChoicesAreShownAndWrittenBackAtTheEnd) {
    WriteFile("KT_FTG1.DAT", "3\r\n0\r\n4\r\n0\r\n");
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--rate", "9600"})) << sim.Error();
    Connect(4, sim);
    RunProgram([] {
        EXPECT_TRUE(uitest::MessageBoxes().empty());
        EXPECT_EQ(uitest::ItemText(app.devicePanel, IDC_TYPE_NAME), "KT5540F14 (14 PIN)");
        EXPECT_EQ(uitest::ItemText(app.devicePanel, IDC_ADAPTOR_NAME), "KT7705");
        EXPECT_EQ(uitest::ItemText(app.devicePanel, IDC_PORT_TEXT), "COM4(2E8)");
        EXPECT_EQ(uitest::ItemText(app.devicePanel, IDC_BAUD_TEXT), "57600");
        EXPECT_EQ(uitest::ItemText(app.checksumPanel, IDC_CHECKSUM), "092C");
        Command(IDM_EXIT);
    });
    EXPECT_EQ(ReadFile(SettingsFile()), "3\r\n0\r\n4\r\n0\r\n");
    EXPECT_TRUE(sim.WaitForLogLine(SHUTDOWN_LINE)) << sim.Log();
}

TEST_F(StartupTest, TheMainWindowHasItsPlaceButtonsAndMenu) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    Connect(2, sim);
    RunProgram([] {
        const HWND mainWindow = app.mainWindow;
        // At (20, 20), 600 x 450 with its menu bar; a window manager's frame lies outside.
        RECT outer;
        GetWindowRect(mainWindow, &outer);
        EXPECT_EQ(outer.left, 20);
        EXPECT_EQ(outer.top, 20);
        RECT client;
        GetClientRect(mainWindow, &client);
        EXPECT_EQ(client.right, 600);
        EXPECT_GT(client.bottom, 400);
        EXPECT_LT(client.bottom, 450);

        struct Button {
            int id;
            const char* text;
            int x;
            int y;
        };
        const Button buttons[] = {{IDM_READ, "&Read", 15, 20},
                                  {IDM_BLANK, "&Blank check", 15, 100},
                                  {IDM_PROGRAM, "&Program", 155, 100},
                                  {IDM_VERIFY, "&Verify", 15, 140},
                                  {IDM_AUTO, "&Auto", 155, 140}};
        for (const Button& b : buttons) {
            HWND button = GetDlgItem(mainWindow, b.id);
            ASSERT_TRUE(button) << b.text;
            EXPECT_EQ(uitest::WindowText(button), b.text);
            RECT rect;
            GetWindowRect(button, &rect);
            POINT corner{rect.left, rect.top};
            ScreenToClient(mainWindow, &corner);
            EXPECT_EQ(corner.x, b.x) << b.text;
            EXPECT_EQ(corner.y, b.y) << b.text;
            EXPECT_EQ(rect.right - rect.left, 120);
            EXPECT_EQ(rect.bottom - rect.top, 30);
        }

        // The panels: the Device panel at (290, 20), the Checksum panel one pixel below it.
        RECT device;
        RECT sum;
        GetWindowRect(app.devicePanel, &device);
        GetWindowRect(app.checksumPanel, &sum);
        POINT deviceCorner{device.left, device.top};
        POINT sumCorner{sum.left, sum.top};
        ScreenToClient(mainWindow, &deviceCorner);
        ScreenToClient(mainWindow, &sumCorner);
        EXPECT_EQ(deviceCorner.x, 290);
        EXPECT_EQ(deviceCorner.y, 20);
        EXPECT_EQ(sumCorner.x, 290);
        EXPECT_EQ(sum.top, device.bottom + 1);
        POINT deviceRight{device.right, device.bottom};
        ScreenToClient(mainWindow, &deviceRight);
        EXPECT_LE(deviceRight.x, client.right);  // nothing sticks out on the right

        std::vector<std::pair<std::string, int>> items;
        for (const uitest::MenuEntry& e : uitest::MenuEntries(mainWindow))
            items.emplace_back(e.separator ? "-" : e.path, e.id);
        EXPECT_EQ(items,
                  (std::vector<std::pair<std::string, int>>{{"&File/&Load JEDEC File", IDM_LOAD},
                                                            {"&File/&Save JEDEC File", IDM_SAVE},
                                                            {"-", 0},
                                                            {"&File/&Exit", IDM_EXIT},
                                                            {"&Edit/&Edit", IDM_EDIT},
                                                            {"&Device/&Device", IDM_DEVICE},
                                                            {"&Operation/&Read", IDM_READ},
                                                            {"&Operation/&Blank", IDM_BLANK},
                                                            {"&Operation/&Program", IDM_PROGRAM},
                                                            {"&Operation/&Verify", IDM_VERIFY},
                                                            {"-", 0},
                                                            {"&Operation/&Auto(B+P+V)", IDM_AUTO},
                                                            {"&Setup", IDM_SETUP},
                                                            {"&About", IDM_ABOUT}}));
        Command(IDM_EXIT);
    });
}

// A port whose device is absent at start-up (an adapter unplugged) gives way to the lowest
// present port for the run, but stays the user's: the settings file keeps it unless the user
// chose another port in the Setup dialog. The Device panel's tip says which port stands in and
// which device the kept one waits for.
struct KeptPortCase {
    const char* name;
    std::function<void(HWND dialog)> inSetup;  // null: Setup is not opened
    const char* settingsAtEnd;
};

void PrintTo(const KeptPortCase& c, std::ostream* out) {
    *out << c.name;
}

class KeptPortTest : public DesktopTest, public ::testing::WithParamInterface<KeptPortCase> {};

TEST_P(KeptPortTest, AnAbsentStoredPortIsKeptUnlessTheUserChoosesAnother) {
    const KeptPortCase& c = GetParam();
    const std::string stored = "1\r\n0\r\n2\r\n3\r\n";  // COM2, KT5530A, 9600
    WriteFile("KT_FTG1.DAT", stored);
    // COM2 is bound to a USB adapter that is not plugged in.
    const std::string adapter = directory.File("ttyUSB0");
    PointPort(2, "");  // an empty variable counts as none
    std::filesystem::create_directories(directory.File("config/ktprog"));
    WriteFile("config/ktprog/ports", "COM2=" + adapter + "\n");
    SimProcess com1("com1");
    SimProcess com3("com3");
    ASSERT_TRUE(com1.Start({"--rate", "9600"})) << com1.Error();
    ASSERT_TRUE(com3.Start({"--rate", "9600"})) << com3.Error();
    Connect(1, com1);
    Connect(3, com3);
    bool ran = false;
    RunProgram([&] {
        ran = true;
        EXPECT_TRUE(uitest::MessageBoxes().empty());  // the programmer on COM1 answers
        EXPECT_EQ(app.link.devicePath(), com1.LinkPath());
        EXPECT_EQ(uitest::ItemText(app.devicePanel, IDC_PORT_TEXT), "COM1(3F8)");
        EXPECT_EQ(uitest::ToolTip(GetDlgItem(app.devicePanel, IDC_PORT_TEXT)),
                  "COM1: " + com1.LinkPath() +
                      " (from KTPROG_COM1)\nCOM2, the port in the settings, could not be used at "
                      "start-up (no such device; connect the adapter, or bind the port to it "
                      "with 'ktprog-cli ports --bind COMn DEVICE'): COM1 stands in for it until "
                      "the program ends.\nCOM2 stays in the settings and waits for its device, " +
                      adapter + ".");
        if (c.inSetup) {
            bool acted = false;
            uitest::ActInNextDialog([&](HWND dialog) {
                acted = true;
                c.inSetup(dialog);
                uitest::Click(GetDlgItem(dialog, IDCANCEL));
            });
            Command(IDM_SETUP);
            EXPECT_TRUE(acted);
        }
        Command(IDM_EXIT);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(ReadFile(SettingsFile()), c.settingsAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, KeptPortTest,
    ::testing::Values(
        KeptPortCase{"NoSetup", nullptr, "1\r\n0\r\n2\r\n3\r\n"},
        // A new rate is the user's; the port they left alone stays the stored one.
        KeptPortCase{"SetupRateOnly",
                     [](HWND dialog) {
                         uitest::SelectItem(GetDlgItem(dialog, IDC_BAUD_LIST), 2);  // 19200
                         uitest::Click(GetDlgItem(dialog, IDOK));
                     },
                     "1\r\n0\r\n2\r\n2\r\n"},
        KeptPortCase{
            "SetupAnotherPort",
            [](HWND dialog) {
                uitest::SelectItem(GetDlgItem(dialog, IDC_PORT_LIST), 1);  // COM 3 (3E8)
                uitest::Click(GetDlgItem(dialog, IDOK));
                // Chosen: the panel says nothing of a stand-in any more.
                EXPECT_EQ(uitest::ItemText(app.devicePanel, IDC_PORT_TEXT), "COM3(3E8)");
                EXPECT_EQ(
                    uitest::ToolTip(GetDlgItem(app.devicePanel, IDC_PORT_TEXT)).find("stands in"),
                    std::string::npos);
            },
            "2\r\n0\r\n2\r\n3\r\n"}),
    [](const ::testing::TestParamInfo<KeptPortCase>& info) { return info.param.name; });

// The start-up question keeps its words; why it came is said on the standard error, as the
// command line says it: the port that did not open and why, or the programmer that did not
// answer; a port that stands in for the one in the settings says why that one could not be used.
// The Setup dialog's status tip says the same of the port in force.
struct CauseCase {
    const char* name;
    bool comTwoHeld;     // another program holds the simulator's port on COM2
    bool comTwoSilent;   // the simulator on COM2 says nothing
    bool comOneAnswers;  // a programmer that answers on COM1
};

void PrintTo(const CauseCase& c, std::ostream* out) {
    *out << c.name;
}

class StartUpCauseTest : public DesktopTest, public ::testing::WithParamInterface<CauseCase> {};

TEST_P(StartUpCauseTest, WhyTheProgrammerWasNotFoundGoesToTheStandardError) {
    const CauseCase& c = GetParam();
    SimProcess com1("com1");
    SimProcess com2("com2");
    CommPort holder;  // another program on COM2's device
    std::string comTwo = directory.File("no-port-2");
    if (c.comTwoHeld || c.comTwoSilent) {
        ASSERT_TRUE(com2.Start(c.comTwoSilent ? std::vector<std::string>{"--silent"}
                                              : std::vector<std::string>{}))
            << com2.Error();
        Connect(2, com2);
        comTwo = com2.LinkPath();
        if (c.comTwoHeld) {
            ASSERT_EQ(holder.Open(comTwo), 0);
        }
    }
    if (c.comOneAnswers) {
        ASSERT_TRUE(com1.Start({"--rate", "9600"})) << com1.Error();
        Connect(1, com1);
    }
    std::string self = ReadFile("/proc/self/comm");
    if (!self.empty() && self.back() == '\n') self.pop_back();
    const std::string busy = "busy: held by " + self + " (pid " + std::to_string(::getpid()) +
                             "); close it and try again";
    const std::string missing =
        "no such device; connect the adapter, or bind the port to it with 'ktprog-cli ports "
        "--bind COMn DEVICE'";
    std::string expected;  // on the standard error
    std::string statusTip;
    if (c.comOneAnswers) {
        expected = "ktprog: cannot open COM2 (" + comTwo +
                   "), the port in the settings: " + (c.comTwoHeld ? busy : missing) +
                   "; COM1 stands in for this run\n";
        statusTip = "COM1: " + com1.LinkPath() + ", 9600 baud";
    } else if (c.comTwoSilent) {
        expected = "ktprog: the programmer on COM2 (" + comTwo +
                   ") does not answer, or does not identify itself\n";
        statusTip = "COM2: " + comTwo + ": not open";
    } else {
        const std::string why = c.comTwoHeld ? busy : missing;
        expected = "ktprog: cannot open COM2 (" + comTwo + "): " + why + "\n";
        statusTip = "COM2: " + comTwo + ": " + why;
    }
    uitest::AnswerMessageBox(IDOK);
    ::testing::internal::CaptureStderr();
    std::string tip;
    RunProgram([&] {
        uitest::ActInNextDialog([&](HWND dialog) {
            tip = uitest::ToolTip(GetDlgItem(dialog, IDC_PROGRAMMER_STATUS));
            uitest::Click(GetDlgItem(dialog, IDCANCEL));
        });
        Command(IDM_SETUP);
        Command(IDM_EXIT);
    });
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(expected), std::string::npos) << errors;
    EXPECT_EQ(tip, statusTip);
    if (c.comOneAnswers) {
        EXPECT_TRUE(uitest::MessageBoxes().empty());
    } else {
        ASSERT_EQ(uitest::MessageBoxes().size(), 1u);
        EXPECT_EQ(uitest::MessageBoxes()[0].text, IDENTIFICATION_TEXT);  // its words kept
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, StartUpCauseTest,
                         ::testing::Values(CauseCase{"NoSuchDevice", false, false, false},
                                           CauseCase{"Busy", true, false, false},
                                           CauseCase{"SilentProgrammer", false, true, false},
                                           CauseCase{"BusyWithAStandIn", true, false, true},
                                           CauseCase{"MissingWithAStandIn", false, false, true}),
                         [](const ::testing::TestParamInfo<CauseCase>& info) {
                             return info.param.name;
                         });

// A settings file that cannot be written is named on the standard error with the reason,
// whatever the reason; the program ends as it would otherwise.
TEST_F(StartupTest, ASettingsFileThatCannotBeWrittenIsNamedOnTheStandardError) {
    const std::string file = SettingsFile();
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"a symbolic link to itself", [&] { std::filesystem::create_symlink(file, file); },
         "Too many levels of symbolic links"},
        {"a link into a folder that is not there",
         [&] { std::filesystem::create_symlink(directory.File("gone/KT_FTG1.DAT"), file); },
         "No such file or directory"},
        {"a folder", [&] { std::filesystem::create_directory(file); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        c.make();
        uitest::Reset();
        uitest::Install();
        app = Desktop{};
        app.modulePath = directory.File("KT_FTG1.EXE");
        uitest::AnswerMessageBox(IDOK);  // no programmer
        ::testing::internal::CaptureStderr();
        const int exitCode = RunProgram([] { Command(IDM_EXIT); });
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(exitCode, 0);
        EXPECT_NE(errors.find("ktprog: the settings were not written to " + file + ": " + c.reason +
                              "\n"),
                  std::string::npos)
            << errors;
    }
    std::filesystem::remove_all(file);
}

// Without an answering programmer the user is asked; OK runs on with the port closed, Cancel
// ends the program. The settings file is written either way.
struct NoProgrammerCase {
    const char* name;
    bool silentSimulator;  // a port that opens but nobody answers; else no port at all
    int answer;
};

class NoProgrammerTest : public DesktopTest,
                         public ::testing::WithParamInterface<NoProgrammerCase> {};

TEST_P(NoProgrammerTest, TheUserIsAskedWhetherToGoOn) {
    const NoProgrammerCase& c = GetParam();
    SimProcess sim;
    if (c.silentSimulator) {
        ASSERT_TRUE(sim.Start({"--silent"})) << sim.Error();
        Connect(2, sim);
    }
    uitest::AnswerMessageBox(c.answer);
    bool ran = false;
    int exitCode = RunProgram([&] {
        ran = true;
        EXPECT_FALSE(app.link.IsOpen());  // closed after the question
        EXPECT_EQ(uitest::ItemText(app.devicePanel, IDC_PORT_TEXT), "COM2(2F8)");
        EXPECT_EQ(uitest::ItemText(app.checksumPanel, IDC_CHECKSUM), "02DC");
        Command(IDM_EXIT);
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(ran, c.answer == IDOK);
    ASSERT_EQ(uitest::MessageBoxes().size(), 1u);
    const uitest::MessageBoxRecord& box = uitest::MessageBoxes()[0];
    EXPECT_EQ(box.text, IDENTIFICATION_TEXT);
    EXPECT_EQ(box.caption, "Programmer Status");
    EXPECT_EQ(box.style, MB_OKCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(box.owner, app.mainWindow);
    EXPECT_TRUE(box.ownerVisible);  // the main window is shown before the link is tried
    EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n0\r\n3\r\n");
    EXPECT_FALSE(IsWindow(app.mainWindow));
    EXPECT_TRUE(BuffersFreed());
    if (c.answer == IDCANCEL) {
        EXPECT_FALSE(app.devicePanel);  // an aborted start-up never makes the panels
        EXPECT_FALSE(app.checksumPanel);
    }
    if (c.silentSimulator) {
        EXPECT_EQ(sim.CountLogLines(SHUTDOWN_LINE), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NoProgrammerTest,
                         ::testing::Values(NoProgrammerCase{"SilentOk", true, IDOK},
                                           NoProgrammerCase{"SilentCancel", true, IDCANCEL},
                                           NoProgrammerCase{"NoPortOk", false, IDOK},
                                           NoProgrammerCase{"NoPortCancel", false, IDCANCEL}),
                         [](const ::testing::TestParamInfo<NoProgrammerCase>& info) {
                             return info.param.name;
                         });

// Exit, the menu's Exit and the window's Close all run the whole shutdown.
struct EndCase {
    const char* name;
    std::function<void()> end;
};

class EndTest : public DesktopTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTest, EveryWayOutRunsTheShutdown) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    Connect(2, sim);
    int exitCode = RunProgram([] { GetParam().end(); });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n0\r\n3\r\n");
    EXPECT_TRUE(sim.WaitForLogLine(SHUTDOWN_LINE)) << sim.Log();
    EXPECT_EQ(sim.CountLogLines(SHUTDOWN_LINE), 1);
    EXPECT_FALSE(app.link.IsOpen());
    EXPECT_TRUE(BuffersFreed());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EndTest,
    ::testing::Values(EndCase{"ExitCommand", [] { Command(IDM_EXIT); }},
                      EndCase{
                          "ExitMenuItem",
                          [] { ASSERT_TRUE(uitest::ChooseMenuItem(app.mainWindow, IDM_EXIT)); }},
                      EndCase{"WindowClose", [] { uitest::CloseFromTitleBar(app.mainWindow); }}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// Memory that gives the first `gives` blocks asked of it and refuses the rest; it counts what it
// was asked and what it has given out and not got back.
class RationedMemory : public std::pmr::memory_resource {
  public:
    explicit RationedMemory(int gives) : gives_(gives) {}
    int asked = 0;
    int outstanding = 0;

  private:
    void* do_allocate(size_t bytes, size_t alignment) override {
        if (asked++ >= gives_) throw std::bad_alloc();
        ++outstanding;
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    void do_deallocate(void* block, size_t bytes, size_t alignment) override {
        --outstanding;
        std::pmr::new_delete_resource()->deallocate(block, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
    int gives_;
};

// The fuse buffers that cannot be had end the start-up after a box; nothing reaches the port,
// and what was had is given back.
struct MemoryCase {
    const char* name;
    int gives;  // blocks the memory gives; -1: none at all (the null resource)
    int asked;  // blocks start-up asks for: the fuse buffer first, then the read-back buffer
};

class MemoryTest : public DesktopTest, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryTest, AMissingBufferEndsTheStartUp) {
    const MemoryCase& c = GetParam();
    SimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    Connect(2, sim);
    RationedMemory rationed(c.gives);
    app.memory = c.gives < 0 ? std::pmr::null_memory_resource() : &rationed;
    bool ran = false;
    EXPECT_EQ(RunProgram([&] { ran = true; }), 0);
    EXPECT_FALSE(ran);
    ASSERT_EQ(uitest::MessageBoxes().size(), 1u);
    EXPECT_EQ(uitest::MessageBoxes()[0].text, MEMORY_TEXT);
    EXPECT_EQ(uitest::MessageBoxes()[0].caption, "Programmer Status");
    EXPECT_EQ(uitest::MessageBoxes()[0].style, MB_OK | MB_ICONQUESTION);
    EXPECT_EQ(uitest::MessageBoxes()[0].owner, app.mainWindow);
    EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n0\r\n3\r\n");
    EXPECT_TRUE(BuffersFreed());
    EXPECT_FALSE(app.devicePanel);
    EXPECT_FALSE(IsWindow(app.mainWindow));
    if (c.gives >= 0) {
        EXPECT_EQ(rationed.asked, c.asked);
        EXPECT_EQ(rationed.outstanding, 0);
    }
    EXPECT_EQ(sim.Log().find("command"), std::string::npos) << sim.Log();
}

INSTANTIATE_TEST_SUITE_P(Buffers, MemoryTest,
                         ::testing::Values(MemoryCase{"NoMemoryAtAll", -1, 0},
                                           MemoryCase{"FuseBufferRefused", 0, 1},
                                           MemoryCase{"ReadBackBufferRefused", 1, 2}),
                         [](const ::testing::TestParamInfo<MemoryCase>& info) {
                             return info.param.name;
                         });

// Stored under another name the program still starts with the built-in name in its title, but
// uses its own name afterwards; the settings file keeps its fixed name beside it.
TEST_F(StartupTest, AProgramUnderAnotherNameTitlesWithTheBuiltInNameFirst) {
    app.modulePath = directory.File("TEST.EXE");
    std::string map = WriteFile("map.jed", "\x02\nKT5510F\n*\nL00000 1*\n");
    uitest::AnswerMessageBox(IDOK);
    RunProgram([&] {
        EXPECT_EQ(uitest::WindowText(app.mainWindow), "KT_FTG1.EXE--( V2.04 )");
        EXPECT_EQ(app.paths.programName, "TEST.EXE");
        EXPECT_EQ(app.paths.settingsPath, SettingsFile());
        uitest::AnswerFileDialog(map);
        Command(IDM_LOAD);
        EXPECT_EQ(uitest::WindowText(app.mainWindow), "TEST.EXE--" + map);
        Command(IDM_EXIT);
    });
    EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n0\r\n3\r\n");
}

}  // namespace

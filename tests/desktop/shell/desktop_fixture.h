// A fresh desktop program for each test: the windowing layer answered by the test, a fresh
// program state, the program "installed" in a private directory (its settings file lands
// there), and COM1..COM4 pointing at nothing until a test points one at a simulator.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "desktop/resources/commands.h"
#include "desktop/shell/desktop.h"
#include "desktop/shell/status_panels.h"
#include "platform/ui/testing/ui_testing.h"
#include "platform/ui/ui.h"
#include "settings/settings.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

// The instance the tests start the program with.
inline const HINSTANCE PROGRAM_INSTANCE(1);

// A command to the main window, as a menu item, button or key sends it.
inline void Command(int command) {
    SendMessage(app.mainWindow, WM_COMMAND, command, 0);
}

class DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uitest::Reset();
        uitest::Install();
        app = Desktop{};
        app.modulePath = directory.File("KT_FTG1.EXE");
        for (int port = 1; port <= portCount; ++port)
            PointPort(port, directory.File("no-port-" + std::to_string(port)));
    }

    void TearDown() override {
        // The program uses only what the windowing layer supports.
        EXPECT_EQ(uitest::TakeUnsupportedReports(), std::vector<std::string>());
        uitest::Reset();  // windows go without their procedures hearing of it
        app = Desktop{};  // the port closes
    }

    // COM<port> leads to `path` for the rest of the test.
    void PointPort(int port, const std::string& path) {
        std::optional<ScopedEnv>& variable = ports[port - 1];
        variable.reset();
        variable.emplace("KTPROG_COM" + std::to_string(port), path);
    }
    // COM<port> leads to the simulator.
    void Connect(int port, const SimProcess& sim) { PointPort(port, sim.LinkPath()); }

    // The whole program: WinMain with `task` run from its message loop once start-up is done.
    static int RunProgram(std::function<void()> task) {
        uitest::RunSoon(std::move(task));
        return WinMain(PROGRAM_INSTANCE, 0, "", SW_SHOWNORMAL);
    }

    // Start-up only, for tests that then drive the main window's procedure themselves.
    static bool StartProgram() {
        RegisterResources();
        return RegisterClasses(PROGRAM_INSTANCE) && StartInstance(PROGRAM_INSTANCE, SW_SHOWNORMAL);
    }

    std::string SettingsFile() const { return directory.File("KT_FTG1.DAT"); }

    std::string WriteFile(const std::string& name, const std::string& content) const {
        return directory.Write(name, content);
    }

    // Both fuse buffers are given back.
    static bool BuffersFreed() { return !app.map.FuseBuffer && !app.map.ReadBackBuffer; }

    TempDir directory;
    // The user's own files (the port bindings) are the test's.
    ScopedEnv configHome{"XDG_CONFIG_HOME", directory.File("config")};
    std::optional<ScopedEnv> ports[portCount];
};

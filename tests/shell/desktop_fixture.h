// A fresh desktop program for each test: the windowing layer answered by the test, the shell,
// catalogue, buffers and paths back to their first state, the program "installed" in a private
// directory (its settings file lands there), and COM1..COM4 pointing at nothing until a test
// starts a simulator on one of them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_buffer.h"
#include "link/serial_port.h"
#include "platform/ui/test_hooks.h"
#include "platform/ui/ui.h"
#include "resources/resources.h"
#include "shell/desktop/desktop.h"
#include "shell/settings.h"

// A command to the main window, as a menu item, button or key sends it.
inline void Command(int command) {
    SendMessage(mainWindow, WM_COMMAND, command, 0);
}

class DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uitest::Reset();
        uitest::Install();
        ResetShellState();
        ResetCatalogue();
        ResetFuseBuffers();
        ResetProgramPaths();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ktprog-desktop-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        SetModulePathForTest(directory + "/KT_FTG1.EXE");
        for (int port = 1; port <= 4; ++port) {
            std::string name = "KTPROG_COM" + std::to_string(port);
            if (const char* old = getenv(name.c_str())) savedPorts[port - 1] = old;
            hadPort[port - 1] = getenv(name.c_str()) != nullptr;
            setenv(name.c_str(), (directory + "/no-port-" + std::to_string(port)).c_str(), 1);
        }
    }

    void TearDown() override {
        ClosePort();
        uitest::Reset();  // windows go without their procedures hearing of it
        ResetShellState();
        ResetFuseBuffers();
        ResetCatalogue();
        ResetProgramPaths();
        FailBufferAllocationForTest(false, false);
        for (int port = 1; port <= 4; ++port) {
            std::string name = "KTPROG_COM" + std::to_string(port);
            if (hadPort[port - 1])
                setenv(name.c_str(), savedPorts[port - 1].c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::filesystem::remove_all(directory);
    }

    // The whole program: WinMain with `task` run from its message loop once start-up is done.
    static int RunProgram(std::function<void()> task) {
        uitest::RunSoon(std::move(task));
        return WinMain(1, 0, "", SW_SHOWNORMAL);
    }

    // Start-up only, for tests that then drive the main window's procedure themselves.
    static bool StartProgram() {
        RegisterResources();
        return RegisterClasses(1) && StartInstance(1, SW_SHOWNORMAL);
    }

    std::string SettingsFile() const { return directory + "/KT_FTG1.DAT"; }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string WriteFile(const std::string& name, const std::string& content) const {
        std::string path = directory + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string directory;
    std::string savedPorts[4];
    bool hadPort[4] = {};
};

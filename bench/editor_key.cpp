// What one key that scrolls the fuse editor costs: the editor repaints its whole client area on
// every key, and a key held down repeats some 30 times a second, so one key should stay well
// under a frame (16 ms). Measured on a maximised editor of an 884-fuse type (52 fuses a row, 17
// rows) on Qt's offscreen platform with two screens:
//   - a low screen (1280 x 300), where the map does not fit: Down on the last visible row scrolls
//     the view one row;
//   - a tall screen (1920 x 1080), where the editor shows its most rows (24): Up on the first line
//     of a view scrolled down scrolls it one row.
// Each figure is the key's handling and the repaint of the whole window it asks for (forced at
// once with UpdateWindow). Prints the median and the spread; never fails.
// Run: editor_key_bench [keys]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/fuse_map.h"
#include "desktop/editor/editor.h"
#include "desktop/shell/desktop.h"

namespace {

constexpr int16_t TYPE_884 = 2;
const HINSTANCE INSTANCE(1);

struct Screen {
    const char* name;
    int x;
    int width;
    int height;
};
const Screen screens[] = {
    {"low screen 1280 x 300", 0, 1280, 300},
    {"tall screen 1920 x 1080", 1280, 1920, 1080},
};

// The two screens side by side, for the offscreen platform.
std::string WriteScreens() {
    char path[] = "/tmp/ktprog-editor-bench-XXXXXX";
    int file = mkstemp(path);
    if (file < 0) return "";
    std::string json = "{\"screens\": [";
    for (const Screen& screen : screens) {
        if (&screen != screens) json += ", ";
        json += "{\"name\": \"" + std::string(screen.name) +
                "\", \"x\": " + std::to_string(screen.x) +
                ", \"y\": 0, \"width\": " + std::to_string(screen.width) +
                ", \"height\": " + std::to_string(screen.height) +
                ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}";
    }
    json += "]}\n";
    bool written = write(file, json.data(), json.size()) == static_cast<ssize_t>(json.size());
    close(file);
    return written ? path : "";
}

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// One key to the editor, then its whole window painted; the time it took.
double TimeKey(HWND editor, int key) {
    auto start = Clock::now();
    SendMessage(editor, WM_KEYDOWN, static_cast<WPARAM>(key), 0);
    UpdateWindow(editor);
    return Milliseconds(Clock::now() - start);
}

void Report(const char* what, std::vector<double> times, int scrolled) {
    std::sort(times.begin(), times.end());
    size_t n = times.size();
    if (n == 0) {
        std::printf("%s: no key scrolled\n", what);
        return;
    }
    auto at = [&](double share) { return times[std::min(n - 1, static_cast<size_t>(share * n))]; };
    std::printf(
        "%s: %zu keys (%d scrolled), median %.2f ms, min %.2f, p10 %.2f, p90 %.2f, max "
        "%.2f ms; the median is %.1f%% of a 16 ms frame\n",
        what, n, scrolled, at(0.5), times[0], at(0.1), at(0.9), times[n - 1],
        at(0.5) / 16.0 * 100.0);
}

// The editor maximised on the screen that starts at `x`.
HWND MaximisedEditor(int x) {
    HWND editor = CreateWindow(
        "EditorWClass", "Editor",
        WS_POPUPWINDOW | WS_CAPTION | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_MAXIMIZEBOX, x + 20,
        20, 600, 400, 0, 0, INSTANCE, nullptr);
    ShowWindow(editor, SW_SHOWMAXIMIZED);
    UpdateWindow(editor);
    return editor;
}

}  // namespace

int main(int argc, char** argv) {
    int keys = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    std::string screenFile = WriteScreens();
    if (!getenv("QT_QPA_PLATFORM") && !screenFile.empty())
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screenFile).c_str(), 1);
    ui::Session session(argc, argv);
    if (!screenFile.empty()) unlink(screenFile.c_str());

    RegisterResources();
    RegisterClasses(INSTANCE);
    app.instance = INSTANCE;
    AllocateBuffers(app.map);
    ClearBuffers(app.map);
    app.selection.SelectType(TYPE_884);
    SetGeometry(app.map, app.selection);
    for (int n = 0; n < app.map.fuseGeometry.totalFuses; n += 3) app.map.FuseBuffer[n] = FUSE_1;

    // Down on the last visible row, while there is a row below: the view scrolls one row.
    HWND editor = MaximisedEditor(screens[0].x);
    const EditorWindow* view = WindowData<EditorWindow>(editor);
    if (!view) return 1;
    const EditorWindow& state = *view;
    std::printf("%s: %d rows, %d columns shown\n", screens[0].name, state.visibleRows,
                state.visibleColumns);
    std::vector<double> times;
    while (static_cast<int>(times.size()) < keys) {
        SendMessage(editor, WM_KEYDOWN, VK_HOME, 0);
        while (state.caretRow < state.visibleRows - 1 &&
               state.topRow + state.caretRow + 1 < state.fullRows)
            SendMessage(editor, WM_KEYDOWN, VK_DOWN, 0);
        UpdateWindow(editor);
        size_t cycle = times.size();
        while (static_cast<int>(times.size()) < keys) {
            int32_t before = state.topRow;
            double time = TimeKey(editor, VK_DOWN);
            if (state.topRow == before) break;  // the last row is on the screen
            times.push_back(time);
        }
        if (times.size() == cycle) break;  // nothing scrolls: the map fits the screen
    }
    int scrolled = static_cast<int>(times.size());
    Report("Down on the last visible row", times, scrolled);
    DestroyWindow(editor);

    // Up on the first line of a view scrolled down: the view scrolls one row up.
    editor = MaximisedEditor(screens[1].x);
    const EditorWindow* secondView = WindowData<EditorWindow>(editor);
    if (!secondView) return 1;
    const EditorWindow& second = *secondView;
    std::printf("%s: %d rows, %d columns shown\n", screens[1].name, second.visibleRows,
                second.visibleColumns);
    times.clear();
    scrolled = 0;
    while (static_cast<int>(times.size()) < keys) {
        SendMessage(editor, WM_VSCROLL, SB_THUMBTRACK, MAKELPARAM(second.fullRows - 1, 0));
        UpdateWindow(editor);
        while (second.topRow > 0 && static_cast<int>(times.size()) < keys) {
            int32_t before = second.topRow;
            times.push_back(TimeKey(editor, VK_UP));
            if (second.topRow != before) ++scrolled;
        }
    }
    Report("Up on the first line", times, scrolled);
    DestroyWindow(editor);
    FreeBuffers(app.map);
    return 0;
}

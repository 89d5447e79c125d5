// What one key that scrolls the fuse editor costs: the editor repaints its whole client area on
// every key, and a key held down repeats some 30 times a second, so one key should stay well
// under a frame (16 ms). Measured on a maximised editor of an 884-fuse type (52 fuses a row, 17
// rows) on Qt's offscreen platform with two screens:
//   - a low screen (1280 x 200), where the map does not fit: Down on the last visible row scrolls
//     the view one row;
//   - a tall screen (1920 x 1080), where the editor shows its most rows (24): Up on the first line
//     of a view scrolled down scrolls it one row.
// Each figure is the key's handling and the repaint of the whole window it asks for (forced at
// once). Prints the median and the spread; never fails.
// Run: editor_key_bench [keys]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>

#include "catalogue/fuse_map.h"
#include "desktop/editor/editor_window.h"
#include "desktop/editor/fuse_view.h"
#include "desktop/state/program_state.h"

namespace {

constexpr int16_t TYPE_884 = 2;

struct Screen {
    const char* name;
    int x;
    int width;
    int height;
};
const Screen screens[] = {
    {"low screen 1280 x 200", 0, 1280, 200},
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
double TimeKey(FuseView& view, Qt::Key key) {
    auto start = Clock::now();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    view.viewport()->repaint();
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
EditorWindow* MaximisedEditor(ProgramState& state, int x) {
    auto* editor = new EditorWindow(state);
    editor->setGeometry(x + 20, 20, 600, 400);
    editor->showMaximized();
    QApplication::processEvents();
    editor->View()->viewport()->repaint();
    return editor;
}

}  // namespace

int main(int argc, char** argv) {
    int keys = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    std::string screenFile = WriteScreens();
    if (!getenv("QT_QPA_PLATFORM") && !screenFile.empty())
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screenFile).c_str(), 1);
    QApplication application(argc, argv);
    if (!screenFile.empty()) unlink(screenFile.c_str());

    ProgramState state;
    AllocateBuffers(state.map);
    ClearBuffers(state.map);
    state.selection.SelectType(TYPE_884);
    SetGeometry(state.map, state.selection);
    for (int n = 0; n < state.map.fuseGeometry.totalFuses; n += 3) state.map.FuseBuffer[n] = FUSE_1;

    // Down on the last visible row, while there is a row below: the view scrolls one row.
    EditorWindow* editor = MaximisedEditor(state, screens[0].x);
    FuseView& view = *editor->View();
    std::printf("%s: %d rows, %d columns shown\n", screens[0].name, view.VisibleRows(),
                view.VisibleColumns());
    std::vector<double> times;
    while (static_cast<int>(times.size()) < keys) {
        view.VerticalStep(FuseView::Step::First);
        while (view.CaretRow() < view.VisibleRows() - 1 &&
               view.TopRow() + view.CaretRow() + 1 < view.FullRows()) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QApplication::sendEvent(&view, &down);
        }
        view.viewport()->repaint();
        size_t cycle = times.size();
        while (static_cast<int>(times.size()) < keys) {
            int32_t before = view.TopRow();
            double time = TimeKey(view, Qt::Key_Down);
            if (view.TopRow() == before) break;  // the last row is on the screen
            times.push_back(time);
        }
        if (times.size() == cycle) break;  // nothing scrolls: the map fits the screen
    }
    int scrolled = static_cast<int>(times.size());
    Report("Down on the last visible row", times, scrolled);
    delete editor;

    // Up on the first line of a view scrolled down: the view scrolls one row up.
    editor = MaximisedEditor(state, screens[1].x);
    FuseView& second = *editor->View();
    std::printf("%s: %d rows, %d columns shown\n", screens[1].name, second.VisibleRows(),
                second.VisibleColumns());
    times.clear();
    scrolled = 0;
    while (static_cast<int>(times.size()) < keys) {
        second.VerticalStep(FuseView::Step::Thumb, second.FullRows() - 1);
        second.viewport()->repaint();
        while (second.TopRow() > 0 && static_cast<int>(times.size()) < keys) {
            int32_t before = second.TopRow();
            times.push_back(TimeKey(second, Qt::Key_Up));
            if (second.TopRow() != before) ++scrolled;
        }
    }
    Report("Up on the first line", times, scrolled);
    delete editor;
    return 0;
}

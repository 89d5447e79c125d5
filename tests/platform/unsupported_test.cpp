// What the layer cannot do is said, not passed over: each request it does not support is
// reported through the observer (and, in a debug build, once for each kind on stderr), and the
// call does what the report says instead.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/templates.h"
#include "support/temp_dir.h"
#include "ui_fixture.h"

namespace {

// Sends the layer requests it does not support, one after another, and compares the reports it
// leaves with the exact text expected. The fixture builds a plain top-level window and a button,
// which the lambdas in the table get as their targets. TakeUnsupportedReports hands over the
// reports so far and empties the list, so each check sees only its own request; the base fixture's
// TearDown fails on any report left untaken. The second test points stderr at a file to read what
// is printed there besides.
LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

BOOL QuietDialogProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

const ui::ControlTemplate noControls[] = {
    {"STATIC", "", 1, 0, 0, 10, 10, WS_VISIBLE},
};
// WS_THICKFRAME is 0x40000, the one bit the report names; the pop-up style, the caption and the
// static control draw no report.
const ui::DialogTemplate odd[] = {
    {"OddBox", "Odd", WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, 0, 50, 20, noControls},
};

class UnsupportedTest : public UiTest {
  protected:
    void SetUp() override {
        // The base resets the layer, so it has to run before the class is registered and the
        // windows are made.
        UiTest::SetUp();
        WNDCLASS windowClass;
        windowClass.lpfnWndProc = PlainProc;
        windowClass.lpszClassName = "PlainWClass";
        ASSERT_TRUE(RegisterClass(windowClass));
        window = CreateWindow("PlainWClass", "Plain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300,
                              200, 0, 0, TEST_INSTANCE, nullptr);
        ASSERT_TRUE(window);
        button = CreateWindow("BUTTON", "OK", WS_CHILD | WS_VISIBLE, 10, 10, 60, 20, window,
                              HMENU(IDOK), TEST_INSTANCE, nullptr);
        ASSERT_TRUE(button);
        // A report caused by the set-up itself would otherwise be taken for part of the first
        // request's answer.
        ASSERT_EQ(uitest::TakeUnsupportedReports(), std::vector<std::string>());
    }

    HWND window;
    HWND button;
};

// The report must match as a whole, number format included. The text in what only labels a
// failure.
struct Request {
    const char* what;
    std::function<void(HWND window, HWND button)> ask;
    std::string report;
};

TEST_F(UnsupportedTest, EachRequestTheLayerCannotDoIsReported) {
    // The rows run in this order on the same window and button, so what one row creates or changes
    // is still there for the next.
    const Request requests[] = {
        {"a ShowWindow command", [](HWND w, HWND) { ShowWindow(w, 10); },
         "ShowWindow command: 10, shown as SW_SHOW"},
        {"a stock object", [](HWND, HWND) { EXPECT_FALSE(GetStockObject(14)); },
         "stock object: 14"},
        {"a message to a control",
         [](HWND, HWND b) { EXPECT_EQ(SendMessage(b, LB_GETCOUNT, 0, 0), 0); },
         "control message: 0x18B to a BUTTON control"},
        {"a kind of button",
         [](HWND w, HWND) {
             CreateWindow("BUTTON", "", WS_CHILD | 0xB, 0, 0, 9, 9, w, HMENU(5), 0, nullptr);
         },
         "control kind: BUTTON of style 0xB"},
        {"a style bit of a static control",
         [](HWND w, HWND) {
             // SS_LEFT is 0, so 0x100 is the only control style bit here and the only one
             // reported.
             CreateWindow("STATIC", "", WS_CHILD | SS_LEFT | 0x100, 0, 0, 9, 9, w, HMENU(6), 0,
                          nullptr);
         },
         "control style: STATIC 0x100"},
        {"an editable drop-down list",
         [](HWND w, HWND) {
             CreateWindow("COMBOBOX", "", WS_CHILD | CBS_DROPDOWN, 0, 0, 9, 9, w, HMENU(7), 0,
                          nullptr);
         },
         "control kind: COMBOBOX of style 0x2"},
        {"a control class",
         [](HWND w, HWND) {
             // Unlike the odd styles above, which are only reported, a control class the layer
             // lacks must also yield no window.
             EXPECT_FALSE(CreateWindow("EDIT", "", WS_CHILD, 0, 0, 9, 9, w, HMENU(8), 0, nullptr));
         },
         "control class: EDIT"},
        {"a window style",
         [](HWND, HWND) {
             CreateWindow("PlainWClass", "", WS_OVERLAPPED | WS_MAXIMIZE, 0, 0, 9, 9, 0, 0, 0,
                          nullptr);
         },
         "window style: 0x1000000 of a PlainWClass window"},
        {"a class style",
         [](HWND, HWND) {
             WNDCLASS c;
             // CS_DBLCLKS is a style the layer knows; only the other bit, 0x20, may appear in the
             // report.
             c.style = CS_DBLCLKS | 0x20;
             c.lpfnWndProc = PlainProc;
             c.lpszClassName = "OwnDcWClass";
             RegisterClass(c);
         },
         "class style: 0x20 of OwnDcWClass"},
        {"a SetWindowPos flag",
         [](HWND w, HWND) {
             SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | 0x20);
         },
         "SetWindowPos flag: 0x20"},
        {"a system command", [](HWND w, HWND) { SendMessage(w, WM_SYSCOMMAND, 0xF010, 0); },
         "system command: 0xF010"},
        {"a kind of message box",
         [](HWND w, HWND) { MessageBox(w, "Abort?", "Q", 0x02 | MB_ICONQUESTION); },
         "message box buttons: 0x2, shown with OK"},
        {"a cursor", [](HWND, HWND) { EXPECT_EQ(LoadCursor(0, 32512), LoadCursor(0, IDC_ARROW)); },
         "cursor: 32512, the arrow given"},
        {"a scroll bar the window lacks",
         [](HWND w, HWND) { SetScrollRange(w, SB_VERT, 0, 10, FALSE); },
         "scroll bar: vertical of a window made without it"},
        {"a file dialog flag",
         [](HWND, HWND) {
             std::string name;
             OPENFILENAME request;
             request.lpstrFile = &name;
             request.Flags = OFN_HIDEREADONLY | 0x200;
             EXPECT_FALSE(GetOpenFileName(&request));
         },
         "file dialog flag: 0x200"},
        {"a dialog style",
         [](HWND w, HWND) {
             ui::AddDialogTemplates(odd);
             // This has to be arranged before DialogBox, which returns only once the dialog has
             // ended. The 1 given to EndDialog is what DialogBox then answers.
             uitest::ActInNextDialog([](HWND dialog) { EndDialog(dialog, 1); });
             EXPECT_EQ(DialogBox(TEST_INSTANCE, "OddBox", w, QuietDialogProc), 1);
         },
         "dialog style: 0x40000 of OddBox"},
    };
    for (const Request& request : requests) {
        request.ask(window, button);
        // Comparing with a list of exactly one entry catches a missing report as well as a second
        // one.
        EXPECT_EQ(uitest::TakeUnsupportedReports(), std::vector<std::string>{request.report})
            << request.what;
    }
    EXPECT_TRUE(uitest::IsVisible(window));  // shown as SW_SHOW
}

// The reports on stderr: in a debug build one line for each kind, however often it comes; a
// release build says nothing.
TEST_F(UnsupportedTest, StderrHearsOfEachKindOnceInADebugBuildOnly) {
    TempDir directory;
    std::string path = directory.File("stderr.txt");
    std::fflush(stderr);
    // Keeps a second descriptor on the real stderr, so that it can be put back afterwards.
    int saved = dup(2);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    // Descriptor 2 now refers to the file and keeps it open, so the first descriptor can be
    // closed.
    dup2(file, 2);
    close(file);
    GetStockObject(14);
    // The same kind as the line before with another number: the observer gets both, stderr only
    // the first.
    GetStockObject(15);
    LoadCursor(0, 32512);
    // Anything still buffered must reach the file before descriptor 2 goes back to the real
    // stderr.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(uitest::TakeUnsupportedReports().size(), 3u);
#ifdef NDEBUG
    EXPECT_EQ(ReadFile(path), "");
#else
    EXPECT_EQ(ReadFile(path),
              "ui: not supported: stock object: 14\n"
              "ui: not supported: cursor: 32512, the arrow given\n");
#endif
}

}  // namespace

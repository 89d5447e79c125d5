// The fuse editor over a started program (no programmer answers; the question is answered with
// OK): opening it with the Edit command, giving its client area a size in lines and columns,
// acting on it like a person, and reading back where its caret and view are.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/editor/editor.h"
#include "desktop/shell/desktop_fixture.h"

// Where the editor's view and caret are.
struct View {
    int32_t topRow = 0;
    int caretRow = 0;
    int caretColumn = 0;
    int32_t firstColumn = 0;

    friend bool operator==(const View&, const View&) = default;
    friend std::ostream& operator<<(std::ostream& out, const View& view) {
        return out << "{topRow " << view.topRow << ", caretRow " << view.caretRow
                   << ", caretColumn " << view.caretColumn << ", firstColumn " << view.firstColumn
                   << "}";
    }
};

// What the editor window open now keeps with it (a blank view when none is open).
inline const EditorWindow& EditorData() {
    static const EditorWindow none;
    const EditorWindow* editor = WindowData<EditorWindow>(app.editorWindow);
    EXPECT_TRUE(editor) << "no editor window is open";
    return editor ? *editor : none;
}

class EditorTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        uitest::AnswerMessageBox(IDOK);
        ASSERT_TRUE(StartProgram());
        ASSERT_EQ(uitest::MessageBoxes().size(), 1u);  // the identification question
    }

    // Another device type, as the device selection dialog makes it: the fuses of the map become
    // '0', then the type's geometry and fixed fuses, the checksum shown.
    static void SelectType(int16_t index) {
        std::fill(app.map.FuseBuffer.begin(),
                  app.map.FuseBuffer.begin() + app.map.fuseGeometry.totalFuses, FUSE_0);
        app.selection.SelectType(index);
        SetGeometry(app.map, app.selection);
        app.map.checksum = ComputeChecksum(app.map);
        ShowChecksum();
    }

    // The Edit command; the editor window it opened, shown and with the keyboard focus.
    static HWND Open() {
        Command(IDM_EDIT);
        uitest::ProcessEvents();
        return app.editorWindow;
    }

    // Opens the editor with its caret kept at `start` by an earlier Exit, and sizes it to `rows`
    // visible rows and `columns` visible columns.
    static HWND OpenAt(View start, int rows, int columns) {
        app.editorPosition.topRow = start.topRow;
        app.editorPosition.caretRow = static_cast<int16_t>(start.caretRow);
        app.editorPosition.caretColumn = static_cast<int16_t>(start.caretColumn);
        HWND editor = Open();
        SizeTo(editor, rows, columns);
        return editor;
    }

    // A client area of `rows` lines and a half (the header line is one of them, so the last row
    // is drawn only in part) and `columns` fuse columns and a half beside the row numbers.
    static void SizeTo(HWND editor, int rows, int columns) {
        int charWidth = EditorData().charWidth;
        int lineHeight = EditorData().lineHeight;
        int width = (columns + 8) * charWidth + charWidth / 2;
        int height = rows * lineHeight + lineHeight / 2;
        // The window's size less its client area's is the menu bar, the scroll bars and the
        // frame: asked once, then corrected by what the client area came out as.
        RECT client;
        int outerWidth = width;
        int outerHeight = height;
        for (int pass = 0; pass < 2; ++pass) {
            SetWindowPos(editor, 0, 0, 0, outerWidth, outerHeight,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            GetClientRect(editor, &client);
            outerWidth += width - client.right;
            outerHeight += height - client.bottom;
        }
        uitest::ProcessEvents();
        ASSERT_EQ(EditorData().visibleRows, std::min(rows, 24));
        ASSERT_EQ(EditorData().visibleColumns, columns);
    }

    static View Now() {
        const EditorWindow& e = EditorData();
        return {e.topRow, e.caretRow, e.caretColumn, e.firstColumn};
    }

    // The caret block of the editor where the view says it is, and the scroll bars at the view.
    static void ExpectCaretAndBars(HWND editor) {
        const EditorWindow& e = EditorData();
        uitest::CaretState caret = uitest::Caret();
        EXPECT_EQ(caret.owner, editor);
        EXPECT_TRUE(caret.shown);
        EXPECT_EQ(caret.x, (e.caretColumn + 8) * e.charWidth);
        EXPECT_EQ(caret.y, (e.caretRow + 1) * e.lineHeight);
        EXPECT_EQ(uitest::ScrollPos(editor, SB_VERT), e.topRow);
        EXPECT_EQ(uitest::ScrollPos(editor, SB_HORZ), e.firstColumn);
    }

    // A key as typed: the virtual key and the characters it makes.
    static void Type(HWND editor, int virtualKey, const std::string& text = "") {
        uitest::TypeKey(editor, virtualKey, text);
        uitest::ProcessEvents();
    }
    static void TypeCharacter(HWND editor, char character) {
        int key = character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character;
        Type(editor, key, std::string(1, character));
    }

    static std::vector<uint8_t> Fuses() {
        return std::vector<uint8_t>(app.map.FuseBuffer.begin(), app.map.FuseBuffer.end());
    }
    // The indexes at which two copies of the buffer differ.
    static std::vector<int> Changed(const std::vector<uint8_t>& before,
                                    const std::vector<uint8_t>& after) {
        std::vector<int> changed;
        for (size_t i = 0; i < before.size() && i < after.size(); ++i)
            if (before[i] != after[i]) changed.push_back(static_cast<int>(i));
        return changed;
    }

    static std::string Checksum() { return uitest::ItemText(app.checksumPanel, IDC_CHECKSUM); }
};

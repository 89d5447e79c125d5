// The windowing layer's tool tips: on a window, and on the items of a list box and a drop-down
// list, where a tip stays with its item when others come and go.
#include <string>
#include <vector>

#include "platform/ui_fixture.h"

namespace {

class ToolTipTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        WNDCLASS windowClass;
        windowClass.lpfnWndProc = DefWindowProc;
        windowClass.lpszClassName = "TipWClass";
        ASSERT_TRUE(RegisterClass(windowClass));
        top = CreateWindow("TipWClass", "Tips", WS_OVERLAPPEDWINDOW, 20, 20, 300, 200, 0, 0,
                           TEST_INSTANCE, nullptr);
        ASSERT_TRUE(top);
    }

    HWND Child(const char* className, uint32_t style, int id) const {
        return CreateWindow(className, "", WS_CHILD | WS_VISIBLE | style, 10, 10, 120, 80, top,
                            HMENU(id), TEST_INSTANCE, nullptr);
    }

    HWND top;
};

TEST_F(ToolTipTest, AWindowKeepsItsTipUntilItIsTakenAway) {
    HWND label = Child("STATIC", SS_LEFT, 5);
    EXPECT_EQ(uitest::ToolTip(label), "");
    EXPECT_TRUE(SetToolTip(label, "COM2: /dev/ttyS1"));
    EXPECT_EQ(uitest::ToolTip(label), "COM2: /dev/ttyS1");
    SetWindowText(label, "EXIST");  // a new text leaves the tip alone
    EXPECT_EQ(uitest::ToolTip(label), "COM2: /dev/ttyS1");
    EXPECT_TRUE(SetToolTip(label, ""));
    EXPECT_EQ(uitest::ToolTip(label), "");
    EXPECT_FALSE(SetToolTip(HWND(9999), "none"));
    EXPECT_EQ(uitest::ToolTip(HWND(9999)), "");
}

// The same for both kinds of list, by their own messages.
TEST_F(ToolTipTest, AnItemsTipStaysWithTheItem) {
    struct Kind {
        const char* className;
        uint32_t style;
        UINT add;
        UINT insert;
        UINT remove;
        UINT reset;
    };
    const Kind kinds[] = {
        {"LISTBOX", LBS_NOTIFY, LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT},
        {"COMBOBOX", CBS_DROPDOWNLIST, CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING,
         CB_RESETCONTENT},
    };
    int id = 10;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.className);
        HWND list = Child(kind.className, kind.style, ++id);
        ASSERT_TRUE(list);
        auto text = [](const char* s) { return reinterpret_cast<LPARAM>(s); };
        SendMessage(list, kind.add, 0, text("COM 1 (3F8)"));
        SendMessage(list, kind.add, 0, text("COM 3 (3E8)"));
        EXPECT_TRUE(SetItemToolTip(list, 0, "COM1: /dev/ttyS0"));
        EXPECT_TRUE(SetItemToolTip(list, 1, "COM3: /dev/ttyUSB0"));
        EXPECT_FALSE(SetItemToolTip(list, 2, "no such item"));
        EXPECT_FALSE(SetItemToolTip(list, -1, "no such item"));
        EXPECT_EQ(uitest::ItemToolTip(list, 2), "");
        EXPECT_EQ(uitest::ToolTip(list), "");  // the list's own tip is another

        // An item put in front moves the others with their tips; it has none of its own.
        SendMessage(list, kind.insert, 0, text("COM 2 (2F8)"));
        EXPECT_EQ(uitest::ItemToolTip(list, 0), "");
        EXPECT_EQ(uitest::ItemToolTip(list, 1), "COM1: /dev/ttyS0");
        EXPECT_EQ(uitest::ItemToolTip(list, 2), "COM3: /dev/ttyUSB0");
        SendMessage(list, kind.remove, 1, 0);
        EXPECT_EQ(uitest::ItemToolTip(list, 1), "COM3: /dev/ttyUSB0");
        EXPECT_TRUE(SetItemToolTip(list, 1, ""));
        EXPECT_EQ(uitest::ItemToolTip(list, 1), "");

        // A list filled afresh keeps no tip of its earlier items.
        EXPECT_TRUE(SetItemToolTip(list, 0, "COM2: /dev/ttyS1"));
        SendMessage(list, kind.reset, 0, 0);
        SendMessage(list, kind.add, 0, text("COM 4 (2E8)"));
        EXPECT_EQ(uitest::ItemToolTip(list, 0), "");
    }
    EXPECT_FALSE(SetItemToolTip(top, 0, "not a list"));
    EXPECT_EQ(uitest::ItemToolTip(top, 0), "");
}

}  // namespace

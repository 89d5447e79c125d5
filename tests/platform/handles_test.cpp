// Handles of different kinds do not mix: what would mix them does not compile. Checked here at
// compile time; the few behaviours of a handle value at run time beside.
#include <gtest/gtest.h>

#include <map>
#include <type_traits>

#include "platform/ui/ui.h"

namespace {

// No kind becomes another by itself, nor a number, nor a number a handle.
template <class From, class To>
constexpr bool mixes = std::is_convertible_v<From, To> || std::is_constructible_v<To, From>;

static_assert(!mixes<HWND, HDC> && !mixes<HDC, HWND>);
static_assert(!mixes<HWND, HMENU> && !mixes<HMENU, HWND>);
static_assert(!mixes<HWND, HACCEL> && !mixes<HACCEL, HWND>);
static_assert(!mixes<HWND, HINSTANCE> && !mixes<HINSTANCE, HWND>);
static_assert(!mixes<HCURSOR, HICON> && !mixes<HICON, HCURSOR>);
static_assert(!mixes<HWND, HGDIOBJ> && !mixes<HDC, HGDIOBJ>);
static_assert(!mixes<HBRUSH, HFONT> && !mixes<HFONT, HPEN> && !mixes<HPEN, HBRUSH>);
static_assert(!std::is_convertible_v<int, HWND> && !std::is_convertible_v<HWND, int>);
static_assert(!std::is_convertible_v<HWND, bool> && !std::is_convertible_v<HWND, WPARAM>);
static_assert(!std::is_convertible_v<LPARAM, HWND>);

// A number is a handle when the caller says so; a literal 0 or nullptr is none of any kind.
static_assert(std::is_constructible_v<HWND, int> && std::is_constructible_v<HMENU, int>);
static_assert(std::is_convertible_v<decltype(nullptr), HWND>);

// Every drawing object is a HGDIOBJ without a word; a HGDIOBJ is a brush, font, pen or bitmap
// only when the caller says which.
static_assert(std::is_convertible_v<HBRUSH, HGDIOBJ> && std::is_convertible_v<HFONT, HGDIOBJ>);
static_assert(std::is_convertible_v<HPEN, HGDIOBJ> && std::is_convertible_v<HBITMAP, HGDIOBJ>);
static_assert(!std::is_convertible_v<HGDIOBJ, HBRUSH> && std::is_constructible_v<HBRUSH, HGDIOBJ>);
static_assert(!std::is_convertible_v<HGDIOBJ, HFONT> && std::is_constructible_v<HFONT, HGDIOBJ>);

// The calls take only the kind they name.
static_assert(std::is_invocable_v<decltype(&TextOut), HDC, int, int, const char*, int>);
static_assert(!std::is_invocable_v<decltype(&TextOut), HWND, int, int, const char*, int>);
static_assert(!std::is_invocable_v<decltype(&GetDC), HDC>);
static_assert(!std::is_invocable_v<decltype(&ReleaseDC), HDC, HWND>);
static_assert(!std::is_invocable_v<decltype(&SelectObject), HDC, HWND>);
static_assert(!std::is_invocable_v<decltype(&SetCursor), HICON>);
static_assert(!std::is_invocable_v<decltype(&TranslateAccelerator), HWND, HMENU, const MSG*>);
static_assert(std::is_invocable_v<decltype(&CreateCaret), HWND, HBITMAP, int, int>);
static_assert(!std::is_invocable_v<decltype(&CreateCaret), HWND, HGDIOBJ, int, int>);
static_assert(!std::is_invocable_v<decltype(&CreateCaret), HWND, HBRUSH, int, int>);
static_assert(!std::is_invocable_v<decltype(&SendMessage), int, UINT, WPARAM, LPARAM>);

// Window procedures are called with a window, dialog procedures too.
static_assert(std::is_same_v<WNDPROC, LRESULT (*)(HWND, UINT, WPARAM, LPARAM)>);

TEST(HandleTest, NoneIsFalseAndEqualToZeroAndHandlesOrderByNumber) {
    constexpr HWND none = 0;
    static_assert(!none && none == HWND() && none == nullptr);
    constexpr HWND window(7);
    static_assert(window && window != 0 && window.value == 7 && HWND(3) < window);
    std::map<HWND, const char*> names{{HWND(9), "b"}, {HWND(2), "a"}};
    EXPECT_STREQ(names.begin()->second, "a");
    EXPECT_EQ(names.count(HWND(9)), 1u);
    // A stock object goes into a device context as a HGDIOBJ and comes back as what it is.
    HGDIOBJ object = HBRUSH(0x1004);
    EXPECT_EQ(HBRUSH(object), HBRUSH(0x1004));
}

}  // namespace

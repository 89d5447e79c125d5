// Expected message sequences as tables: each entry names a message and what of it counts, and
// one check walks the messages seen against the table in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/testing/ui_testing.h"

namespace uitest {

// What an entry compares besides the message number.
enum SequenceFlags : unsigned {
    ANY_PARAMETERS = 0,
    MATCH_WPARAM = 1,  // the word parameter
    MATCH_LPARAM = 2,  // the long parameter
    MATCH_CODE = 4,    // the high half of the long parameter: a control's notification code
    OPTIONAL = 8,      // may be missing
};

struct ExpectedMessage {
    UINT message;
    unsigned flags = ANY_PARAMETERS;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    int window = 0;  // n: the n-th of the windows given to the check must get it; 0: any
};

inline std::string MessageName(UINT message) {
    struct Name {
        UINT message;
        const char* name;
    };
    static const Name names[] = {
        {WM_CREATE, "WM_CREATE"},
        {WM_DESTROY, "WM_DESTROY"},
        {WM_SIZE, "WM_SIZE"},
        {WM_SETFOCUS, "WM_SETFOCUS"},
        {WM_KILLFOCUS, "WM_KILLFOCUS"},
        {WM_PAINT, "WM_PAINT"},
        {WM_CLOSE, "WM_CLOSE"},
        {WM_KEYDOWN, "WM_KEYDOWN"},
        {WM_KEYUP, "WM_KEYUP"},
        {WM_CHAR, "WM_CHAR"},
        {WM_INITDIALOG, "WM_INITDIALOG"},
        {WM_COMMAND, "WM_COMMAND"},
        {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
        {WM_TIMER, "WM_TIMER"},
        {WM_HSCROLL, "WM_HSCROLL"},
        {WM_VSCROLL, "WM_VSCROLL"},
        {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
        {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
        {WM_LBUTTONUP, "WM_LBUTTONUP"},
        {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"},
    };
    for (const Name& n : names)
        if (n.message == message) return n.name;
    char text[24];
    std::snprintf(text, sizeof text, message >= WM_USER ? "WM_USER+%u" : "0x%04X",
                  message >= WM_USER ? message - WM_USER : message);
    return text;
}

// The messages of `seen` that are one of `messages` (and, when given, went to `window`).
inline std::vector<MessageRecord> OnlyMessages(const std::vector<MessageRecord>& seen,
                                               std::initializer_list<UINT> messages,
                                               HWND window = 0) {
    std::vector<MessageRecord> kept;
    for (const MessageRecord& m : seen)
        for (UINT wanted : messages)
            if (m.message == wanted && (!window || m.window == window)) kept.push_back(m);
    return kept;
}

// Whether `seen` is the sequence `expected`, entry by entry: entries marked OPTIONAL may be
// missing, nothing may be left over. `windows` names the windows the entries' `window` counts.
inline ::testing::AssertionResult MatchesSequence(const std::vector<MessageRecord>& seen,
                                                  std::span<const ExpectedMessage> expected,
                                                  std::initializer_list<HWND> windows = {}) {
    std::vector<HWND> roles(windows);
    auto describe = [&](const MessageRecord& m) {
        std::ostringstream text;
        text << MessageName(m.message) << " to " << m.window.value << " (" << m.wParam << ", 0x"
             << std::hex << m.lParam << ")";
        return text.str();
    };
    auto matches = [&](const MessageRecord& m, const ExpectedMessage& e) {
        if (m.message != e.message) return false;
        if (e.window > 0 && (static_cast<size_t>(e.window) > roles.size() ||
                             m.window != roles[static_cast<size_t>(e.window - 1)]))
            return false;
        if ((e.flags & MATCH_WPARAM) && m.wParam != e.wParam) return false;
        if ((e.flags & MATCH_LPARAM) && m.lParam != e.lParam) return false;
        if ((e.flags & MATCH_CODE) &&
            HIWORD(static_cast<uintptr_t>(m.lParam)) != HIWORD(static_cast<uintptr_t>(e.lParam)))
            return false;
        return true;
    };
    auto failure = [&](const std::string& what) {
        ::testing::AssertionResult result = ::testing::AssertionFailure();
        result << what << "\n  seen:";
        for (const MessageRecord& m : seen) result << "\n    " << describe(m);
        return result;
    };
    size_t at = 0;
    for (size_t entry = 0; entry < expected.size(); ++entry) {
        const ExpectedMessage& e = expected[entry];
        if (at < seen.size() && matches(seen[at], e)) {
            ++at;
            continue;
        }
        if (e.flags & OPTIONAL) continue;
        std::ostringstream what;
        what << "entry " << entry << " (" << MessageName(e.message) << ") does not match ";
        if (at < seen.size())
            what << "message " << at << ", " << describe(seen[at]);
        else
            what << "anything: the sequence ended";
        return failure(what.str());
    }
    if (at < seen.size()) return failure("more messages than expected, from " + describe(seen[at]));
    return ::testing::AssertionSuccess();
}

}  // namespace uitest

#include "catalogue/catalogue.h"

#include <string_view>

namespace {

bool SameInAnyCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// "KT5540F8" of "KT5540F8 (8 PIN)".
std::string_view WithoutPinSuffix(std::string_view name) {
    size_t suffix = name.find(" (");
    return suffix == std::string_view::npos ? name : name.substr(0, suffix);
}

// The number a text of decimal digits says ("12"); -1 for any other text, and for one too large
// to be an index.
int IndexOf(std::string_view text) {
    if (text.empty() || text.size() > 6) return -1;
    int index = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        index = index * 10 + (c - '0');
    }
    return index;
}

}  // namespace

int FindDeviceType(const Manufacturer& m, const char* text) {
    const std::string_view given = text;
    for (int i = 0; i < m.TypeCount(); ++i)
        if (given == m.types[i].name) return i;
    if (int index = IndexOf(given); index >= 0 && index < m.TypeCount()) return index;
    for (auto name : {+[](std::string_view n) { return n; }, +WithoutPinSuffix}) {
        int found = -1;
        for (int i = 0; i < m.TypeCount(); ++i) {
            if (!SameInAnyCase(given, name(m.types[i].name))) continue;
            if (found >= 0) return TYPE_AMBIGUOUS;
            found = i;
        }
        if (found >= 0) return found;
    }
    return -1;
}

#include "catalogue/catalogue.h"

#include <cstring>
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

}  // namespace

int FindDeviceType(const Manufacturer& m, const char* text) {
    for (int i = 0; i < m.typeCount; ++i)
        if (std::strcmp(text, m.types[i].name) == 0) return i;
    if (text[0] >= '0' && text[0] <= '9' && text[1] == '\0') {
        int i = text[0] - '0';
        if (i < m.typeCount) return i;
    }
    for (auto name : {+[](std::string_view n) { return n; }, +WithoutPinSuffix}) {
        int found = -1;
        for (int i = 0; i < m.typeCount; ++i) {
            if (!SameInAnyCase(text, name(m.types[i].name))) continue;
            if (found >= 0) return TYPE_AMBIGUOUS;
            found = i;
        }
        if (found >= 0) return found;
    }
    return -1;
}

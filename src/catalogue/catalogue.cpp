#include "catalogue/catalogue.h"

#include <string_view>

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool SameInAnyCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// "KT5540F8" of "KT5540F8 (8 PIN)".
std::string_view WithoutPinSuffix(std::string_view name) {
    size_t suffix = name.find(" (");
    return suffix == std::string_view::npos ? name : name.substr(0, suffix);
}

// "KT5540F" of "KT5540F8 (8 PIN)": the name without its pin suffix and the pin count it repeats
// before it; the name without its suffix when it repeats none.
std::string_view WithoutPinCount(std::string_view name) {
    const std::string_view base = WithoutPinSuffix(name);
    if (base.size() == name.size()) return base;
    std::string_view suffix = name.substr(base.size() + 2);  // "8 PIN)"
    const size_t digits = suffix.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos) return base;
    const std::string_view count = suffix.substr(0, digits);
    if (base.size() > count.size() && base.substr(base.size() - count.size()) == count)
        return base.substr(0, base.size() - count.size());
    return base;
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

// The types whose name, taken by `form`, is `given` in any case.
template <typename Form>
std::vector<int> Fitting(const Manufacturer& m, std::string_view given, Form form) {
    std::vector<int> found;
    for (int i = 0; i < m.TypeCount(); ++i)
        if (SameInAnyCase(given, form(m.types[i].name))) found.push_back(i);
    return found;
}

}  // namespace

TypeLookup LookUpDeviceType(const Manufacturer& m, std::string_view given) {
    TypeLookup lookup;
    for (int i = 0; i < m.TypeCount(); ++i)
        if (given == m.types[i].name) {
            lookup.index = i;
            return lookup;
        }
    if (int index = IndexOf(given); index >= 0 && index < m.TypeCount()) {
        lookup.index = index;
        return lookup;
    }
    for (auto form : {+[](std::string_view n) { return n; }, +WithoutPinSuffix}) {
        lookup.candidates = Fitting(m, given, form);
        if (lookup.candidates.size() == 1) lookup.index = lookup.candidates.front();
        if (!lookup.candidates.empty()) {
            if (lookup.index >= 0) lookup.candidates.clear();
            return lookup;
        }
    }
    if (!given.empty()) lookup.candidates = Fitting(m, given, WithoutPinCount);
    return lookup;
}

int FindDeviceType(const Manufacturer& m, const char* text) {
    const TypeLookup lookup = LookUpDeviceType(m, text);
    return lookup.index >= 0 ? lookup.index : lookup.Ambiguous() ? TYPE_AMBIGUOUS : -1;
}

std::string ShortTypeName(const Manufacturer& m, int index) {
    const std::string_view name = m.types[static_cast<size_t>(index)].name;
    const std::string_view base = WithoutPinSuffix(name);
    return std::string(FindDeviceType(m, std::string(base).c_str()) == index ? base : name);
}

void SelectRate(LinkSettings& link, long rate) {
    for (int16_t i = 0; i < baudCount; ++i)
        if (baudRates[i] == rate) link.baudIndex = i;
    link.activeBaudRate = baudRates[link.baudIndex];
}

// A catalogue of a caller's own: the six built-in types and a seventh of 10 rows of 20 fuses and
// 8 extra fuses, for tests that prove a catalogue of any length is taken like the built-in one.
#pragma once

#include <iterator>
#include <vector>

#include "catalogue/catalogue.h"

inline const Catalogue& CatalogueWithASeventhType() {
    static const std::vector<DeviceType> types = [] {
        std::vector<DeviceType> all(std::begin(ketrovaTypes), std::end(ketrovaTypes));
        all.push_back({"KT5599Q (16 PIN)",
                       40,
                       20,
                       10,
                       8,
                       "KT7799",
                       {},
                       {},
                       {0, 0, nullptr, {{0, 8}, {}}},
                       {0, 0, nullptr, {{0, 8}, {}}}});
        return all;
    }();
    static const Manufacturer makers[] = {{"KETROVA", types}};
    static const Catalogue catalogue = {makers};
    return catalogue;
}

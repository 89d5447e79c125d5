#include "catalogue/catalogue.h"

#include <cstring>

int FindDeviceType(const Manufacturer& m, const char* text) {
    for (int i = 0; i < m.typeCount; ++i)
        if (std::strcmp(text, m.types[i].name) == 0) return i;
    if (text[0] >= '0' && text[0] <= '9' && text[1] == '\0') {
        int i = text[0] - '0';
        if (i < m.typeCount) return i;
    }
    return -1;
}

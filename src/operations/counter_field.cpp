#include "operations/counter_field.h"

#include <cstdio>

void PaintCount(CounterField& field, unsigned n) {
    char text[16];
    int length = std::snprintf(text, sizeof text, "%03u", n);
    field.Paint(text, length);
}

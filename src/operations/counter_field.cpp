/*
 * Paints a fuse number as text, unless a field overrides Count to show it otherwise.
 */
#include "operations/counter_field.h"

#include <string>

#include "catalogue/fuse_map.h"

void CounterField::Count(unsigned n) {
    const std::string text = FuseNumberText(n);
    Paint(text.c_str(), static_cast<int>(text.size()));
}

void PaintCount(CounterField& field, unsigned n) {
    field.Count(n);
}

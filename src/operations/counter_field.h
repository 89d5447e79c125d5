// Where a running operation paints its fuse counter: a field of an operation dialog, or the
// CLI's progress line.
#pragma once

#include <cstdint>

class CounterField {
  public:
    virtual ~CounterField() = default;
    // Draw `text` (length characters) at the field's origin, over what was there.
    virtual void Paint(const char* text, int length) = 0;
};

// The number last painted by a transfer (16-bit fuse index).
extern uint16_t progressValue;

// Formats `n` with "%03d" and paints it.
void PaintCount(CounterField& field, unsigned n);

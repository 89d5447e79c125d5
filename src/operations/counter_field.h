// Where a running operation paints its fuse counter: a field of an operation dialog, or the
// CLI's progress line. The operation's progress observer.
#pragma once

class CounterField {
  public:
    virtual ~CounterField() = default;
    // Draw `text` (length characters) at the field's origin, over what was there.
    virtual void Paint(const char* text, int length) = 0;
    // The programmer gave no answer for fuse or transfer position `n` (it stopped answering, or
    // the line is gone). Nothing is painted for it; a field may note where it happened.
    virtual void NoAnswer(unsigned /*n*/) {}
};

// Formats `n` with "%03d" and paints it.
void PaintCount(CounterField& field, unsigned n);

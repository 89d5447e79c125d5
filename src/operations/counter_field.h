// Where a running operation paints its fuse counter: a field of an operation dialog, or the
// CLI's progress line. The operation's progress observer: it only shows; what the operation
// found comes back as its outcome.
#pragma once

class CounterField {
  public:
    virtual ~CounterField() = default;
    // Draw `text` (length characters) at the field's origin, over what was there.
    virtual void Paint(const char* text, int length) = 0;
    // Show the fuse number `n`: by default painted as the Counter field shows fuse numbers
    // ("%03d"); a field that shows it otherwise (a progress bar) takes the number itself.
    virtual void Count(unsigned n);
};

// What the operations call after every byte: field.Count(n).
void PaintCount(CounterField& field, unsigned n);

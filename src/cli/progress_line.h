// The CLI's counter field: a progress bar on the error stream when it is a terminal, and the
// number painted last (after a blank-check or verify failure, the fuse at fault).
#pragma once

#include <cstdio>
#include <string>

#include "operations/counter_field.h"

class ProgressLine : public CounterField {
  public:
    ProgressLine(FILE* stream, unsigned total);
    ~ProgressLine() override;
    void Paint(const char* text, int length) override;
    // Ends the bar's line so that following messages start on a line of their own.
    void Finish();
    const std::string& lastText() const { return last_; }

  private:
    FILE* stream_;
    unsigned total_;
    bool terminal_;
    bool drawn_ = false;
    std::string last_;
};

// The CLI's counter field: a progress bar on the error stream when it is a terminal.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "operations/counter_field.h"

class ProgressLine : public CounterField {
  public:
    ProgressLine(FILE* stream, unsigned total);
    ~ProgressLine() override;
    void Paint(const char* text, int length) override;
    void Count(unsigned n) override;
    // Ends the bar's line so that following messages start on a line of their own.
    void Finish();

  private:
    void Draw();

    FILE* stream_;
    unsigned total_;
    bool terminal_;
    bool drawn_ = false;
    bool behind_ = false;  // the last text is not on the terminal yet
    std::chrono::steady_clock::time_point drawnAt_;
    unsigned count_ = 0;
};

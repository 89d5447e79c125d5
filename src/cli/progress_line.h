// The CLI's counter field: a progress line on the error stream when it is a terminal, naming its
// step, only ever going forward (the fuse numbers a program transfer sends jump about), with the
// time left at the pace so far.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "operations/counter_field.h"
#include "operations/steps.h"

struct FuseMap;

class ProgressLine : public CounterField {
  public:
    // A line for `step` over `map` (whose type says how many bytes the step's transfer takes).
    ProgressLine(FILE* stream, StepKind step, const FuseMap& map);
    ~ProgressLine() override;
    void Paint(const char* text, int length) override;
    void Count(unsigned n) override;
    // Ends the line so that following messages start on a line of their own.
    void Finish();

  private:
    void Draw();

    FILE* stream_;
    std::string label_;
    unsigned expected_;  // the counts the transfer makes: one per byte, one at each end
    bool terminal_;
    bool drawn_ = false;
    bool behind_ = false;  // the last count is not on the terminal yet
    std::chrono::steady_clock::time_point started_, drawnAt_;
    unsigned counts_ = 0;
};

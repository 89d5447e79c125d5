// The real ktprog under a virtual X display of its own, with ktprog-sim on COM2, driven like a
// person by a shell script (xdotool). Each end-to-end test writes its driver: a script run inside
// the display with the program in the current directory ($WORK) that starts ./ktprog itself and
// reports what it saw as lines "key=value".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/sim_process.h"
#include "support/temp_dir.h"

// Shell functions every driver can call (prepended to it): find_window PATTERN TRIES prints the
// first window whose name matches; finish WHAT prints "exit=WHAT" and ends the driver;
// start_program starts ./ktprog ($app) and waits for its main window ($main); exit_program ends
// it through File > Exit and finishes with its exit status.
extern const char* const DRIVER_PRELUDE;

class EndToEndSession {
  public:
    // False (with a reason in `why`) when Xvfb or xdotool is missing.
    static bool Available(std::string& why);

    // Starts the simulator with `simOptions` on COM2 (the other ports lead nowhere) and puts a
    // copy of ktprog into a directory of its own, so that its settings file lands there.
    explicit EndToEndSession(const std::vector<std::string>& simOptions = {"--rate", "9600"});
    ~EndToEndSession();

    bool Started() const { return started_; }
    SimProcess& Sim() { return sim_; }
    TempDir& Work() { return work_; }
    // Sets an environment variable the driver sees (as $NAME).
    void Export(const std::string& name, const std::string& value);

    // Runs `driver` (after the prelude) on a fresh virtual display, at most `timeoutSeconds`.
    // Returns the driver's "key=value" lines; `output` gets everything it printed.
    std::map<std::string, std::string> Run(const std::string& driver, std::string& output,
                                           int timeoutSeconds = 120);

  private:
    SimProcess sim_;
    TempDir work_;
    bool started_ = false;
    std::vector<std::unique_ptr<ScopedEnv>> environment_;
};

/*
 * Starts a program as a child process with its standard streams sent to files, then collects its
 * exit code and output. The RunningProgram constructor makes a temporary directory, completes the
 * environment and has Spawn start the child. Wait reaps it and reads the captured files back; the
 * destructor kills a child not yet reaped, then removes the directory. A pid_ above zero names a
 * child still to be reaped, and -1 means there is none.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

extern char** environ;

namespace {

// The test's environment with `extra` ("NAME=value") put over it.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    // An inherited entry whose name also occurs in `extra` is dropped, so it cannot hide the new
    // value: with LANG=C in `extra`, an inherited LANG=de_DE is left out and LANG=C is appended.
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extra)
            if (x.substr(0, x.find('=')) == name) replaced = true;
        if (!replaced) entries.push_back(entry);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

// The pointers lead into the strings themselves, so the vector must outlive their use and stay
// unchanged. The closing null marks the end of argv and envp for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

int Spawn(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& environment, const ProgramStreams& streams,
          const std::string& outPath, const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, streams.input.c_str(), O_RDONLY, 0);
    if (streams.closeOutput)
        posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_addopen(
            &actions, 1, (streams.output.empty() ? outPath : streams.output).c_str(),
            O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A given error path is opened without O_CREAT, so it must already exist, and with O_NOCTTY,
    // so a terminal there does not become the child's controlling terminal.
    if (streams.error.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else
        posix_spawn_file_actions_addopen(&actions, 2, streams.error.c_str(), O_WRONLY | O_NOCTTY,
                                         0);
    // The program starts with no signal held back, whatever the test holds.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without this flag posix_spawn ignores the mask and the child inherits the test's.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argStrings = {program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = Environment(environment);
    std::vector<char*> argv = Pointers(argStrings), envp = Pointers(envStrings);
    pid_t pid = -1;
    // posix_spawn returns an error number and leaves pid unspecified on failure, so -1 is put back
    // for the caller.
    if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// A normal exit gives its own code; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, const ProgramStreams& streams) {
    RunningProgram running(program, args, environment, streams);
    return running.Wait();
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& environment,
                               const ProgramStreams& streams) {
    std::string pattern = (std::filesystem::temp_directory_path() / "ktprog-run-XXXXXX").string();
    // mkdtemp fills in the X's in place, so `pattern` then holds the real path. On failure dir_
    // stays empty and pid_ stays -1, which makes Started() false and leaves the destructor nothing
    // to do.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    outPath_ = dir_ + "/out";
    errPath_ = dir_ + "/err";
    // The user's own configuration (the port bindings) is the run's, unless the test gives one.
    std::vector<std::string> own = environment;
    bool configGiven = false;
    for (const std::string& e : environment) configGiven |= e.rfind("XDG_CONFIG_HOME=", 0) == 0;
    if (!configGiven) own.push_back("XDG_CONFIG_HOME=" + dir_ + "/config");
    pid_ = Spawn(program, args, own, streams, outPath_, errPath_);
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

void RunningProgram::Signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
}

ProgramRun RunningProgram::Wait() {
    ProgramRun run;
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0) {
        }
        // A reaped pid may be given to another process; clearing it keeps Signal and the
        // destructor away from that one. A second Wait therefore reports exit code -1.
        pid_ = -1;
        run.exitCode = ExitCodeOf(status);
    }
    // When standard output was closed or sent to another file, there is no captured file and
    // ReadFile gives an empty string.
    run.out = ReadFile(outPath_);
    run.err = ReadFile(errPath_);
    return run;
}

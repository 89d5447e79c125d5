/*
 * Turns a text of COMn=DEVICE lines into one device path per port, and rewrites one port's line in
 * such a text while leaving the others alone. Parsing and rewriting both walk the text with
 * ForEachLine and judge lines with ReadLine, so they agree on what counts as a binding. Loading
 * goes from the whole file to a PortBindings that carries its problems as data;
 * LoadUserPortBindings prints them. Saving reads the file again, builds the new text in memory and
 * passes it to ReplaceFile, so no state is kept between calls.
 */
#include "settings/port_bindings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/system/files.h"
#include "settings/settings.h"

namespace {

// The result is a view into `text` and must not outlive its storage. Counting '\r' as a blank
// makes lines that end in CR LF read like plain ones.
std::string_view Trimmed(std::string_view text) {
    const char* blanks = " \t\r";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Calls `each` with every line of a text, without its line end; a last line without one counts.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
    while (!text.empty()) {
        size_t end = text.find('\n');
        each(text.substr(0, end));
        // With no newline left, `end` is npos: the call above took the whole rest, and the empty
        // text ends the loop. "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a".
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

bool IsControl(char c) {
    // Without the cast, bytes from 0x80 up (UTF-8 text) would be negative where char is signed and
    // would pass for control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// Text from the file as a message quotes it: a control character as \xNN, so that it can neither
// end the message's line nor speak to the terminal; a long text cut short.
std::string Quoted(std::string_view text) {
    constexpr size_t shown = 80;
    std::string quoted = "'";
    for (size_t i = 0; i < text.size() && i < shown; ++i) {
        if (IsControl(text[i])) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[i]));
            quoted += escaped;
        } else {
            quoted += text[i];
        }
    }
    // The limit counts bytes of the source, not of the quoted form, which escapes can make longer.
    // A text of 81 bytes shows 80 and then the dots.
    return quoted + (text.size() > shown ? "...'" : "'");
}

// What a line of the file says.
struct BindingLine {
    enum Kind { Nothing, Binding, Bad } kind = Nothing;
    int port = 0;
    std::string device;
    std::string reason;
};

BindingLine ReadLine(std::string_view raw) {
    std::string_view line = Trimmed(raw);
    // '#' starts a comment only as the first character after the blanks; further along the line it
    // is part of the device path.
    if (line.empty() || line.front() == '#') return {};
    // The first '=' divides the line, so a path may hold one itself: "COM2=/dev/a=b" binds
    // /dev/a=b.
    size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return {BindingLine::Bad, 0, {}, "expected COMn=DEVICE, such as COM2=/dev/ttyUSB0"};
    const int port = PortNumberOf(Trimmed(line.substr(0, equals)));
    if (port == 0)
        return {BindingLine::Bad,
                0,
                {},
                Quoted(Trimmed(line.substr(0, equals))) + " is no port: COM1 to COM4"};
    // Trimming comes before the check, and an empty device is refused by it, so "COM2=" is Bad and
    // a Binding line always carries a full path.
    std::string device(Trimmed(line.substr(equals + 1)));
    if (std::string problem = BindingDeviceProblem(device); !problem.empty())
        return {BindingLine::Bad, port, {}, problem};
    return {BindingLine::Binding, port, device, {}};
}

}  // namespace

int PortNumberOf(std::string_view name) {
    // The exact length makes the four index reads below valid and refuses names such as "COM10".
    if (name.size() != 4) return 0;
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(name[0]) != 'C' || upper(name[1]) != 'O' || upper(name[2]) != 'M') return 0;
    return name[3] >= '1' && name[3] < '1' + portCount ? name[3] - '0' : 0;
}

std::string BindingDeviceProblem(std::string_view device) {
    // This catches a tab or '\r' anywhere in the path, so of the blanks Trimmed would drop, only
    // the space is left for the last check.
    if (std::find_if(device.begin(), device.end(), IsControl) != device.end())
        return "a device path cannot hold a line end or another control character, as " +
               Quoted(device) + " does";
    if (device.empty() || device.front() != '/')
        return "the device must be a full path such as /dev/ttyUSB0, not " + Quoted(device);
    if (device.back() == ' ')  // the file's reader drops it
        return "a device path cannot end in a blank, as " + Quoted(device) + " does";
    return {};
}

PortBindings ParsePortBindings(std::string_view text) {
    PortBindings bindings;
    // Holds the line number of each port's first binding. Lines count from 1, so 0 can mean that
    // the port is not bound yet.
    std::array<int, portCount> boundOn{};
    int number = 0;
    auto problem = [&bindings](int line, std::string reason) {
        if (bindings.problems.size() < BINDING_PROBLEMS_REPORTED)
            bindings.problems.push_back({line, std::move(reason) + "; the line is skipped"});
        else
            ++bindings.moreProblems;
    };
    ForEachLine(text, [&](std::string_view raw) {
        // Blank and comment lines count too, so that the reported number is the line's place in
        // the file.
        ++number;
        BindingLine line = ReadLine(raw);
        if (line.kind == BindingLine::Bad) {
            problem(number, std::move(line.reason));
        } else if (line.kind == BindingLine::Binding) {
            int& first = boundOn[line.port - 1];
            if (first != 0) {
                problem(number, "COM" + std::to_string(line.port) + " is bound on line " +
                                    std::to_string(first) + " already");
                return;
            }
            first = number;
            bindings.device[line.port - 1] = line.device;
        }
    });
    return bindings;
}

// Does not check `device`; the caller must have done so, as SavePortBinding does, or a line end in
// it would split the binding.
std::string RebindPortText(std::string_view text, int portNumber, const std::string& device) {
    std::string result;
    bool written = false;
    ForEachLine(text, [&](std::string_view raw) {
        BindingLine line = ReadLine(raw);
        if (line.kind == BindingLine::Binding && line.port == portNumber) {
            // The port's first binding takes the new device; any later one goes.
            if (!written && !device.empty())
                result += "COM" + std::to_string(portNumber) + "=" + device + "\n";
            // Set when unbinding as well, so that later bindings of the port are dropped too.
            written = true;
            return;
        }
        // The raw line goes back untrimmed, with its blanks and any '\r'. The added newline also
        // completes a last line that had none, so a binding added after the loop starts on its own
        // line.
        result.append(raw);
        result += '\n';
    });
    if (!written && !device.empty())
        result += "COM" + std::to_string(portNumber) + "=" + device + "\n";
    return result;
}

std::string PortBindingsPath(const std::string& xdgConfigHome, const std::string& home) {
    return UserConfigDirectory(xdgConfigHome, home) + PORT_BINDINGS_FILE_NAME;
}

std::string PortBindingsPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // getenv gives null for an unset variable, and a std::string must not be built from null; an
    // empty string stands for unset.
    return PortBindingsPath(xdg ? xdg : "", home ? home : "");
}

namespace {

// The whole file, or the system's error code (ENOENT for none).
int ReadWhole(const std::string& path, std::string& text) {
    InputFile file;
    if (int error = file.Open(path)) return error;
    char block[4096];
    for (;;) {
        ssize_t n = file.Read(block, sizeof block);
        if (n < 0) return errno;
        if (n == 0) return 0;
        text.append(block, static_cast<size_t>(n));
        // Tested after each block, so exactly 1,048,576 bytes still pass. On any error `text` may
        // hold part of the file, and the callers do not use it then.
        if (text.size() > (1u << 20)) return EFBIG;  // no bindings file is that long
    }
}

}  // namespace

PortBindings LoadPortBindings(const std::string& path) {
    std::string text;
    int error = ReadWhole(path, text);
    if (error == ENOENT) return {};
    if (error != 0) {
        PortBindings none;
        none.problems.push_back(
            {0, "cannot be read (" + ErrorText(error) + "); no port is bound from it"});
        return none;
    }
    return ParsePortBindings(text);
}

int SavePortBinding(const std::string& path, int portNumber, const std::string& device) {
    // An empty device means unbind and has to bypass the check, which would refuse it as no full
    // path.
    if (!device.empty() && !BindingDeviceProblem(device).empty()) return EINVAL;
    std::string text;
    int error = ReadWhole(path, text);
    // Only a missing file may count as empty text. Going on after another read error would replace
    // the user's file with one that holds nothing but the new binding.
    if (error != 0 && error != ENOENT) return error;
    MakeUserFileDirectory(path);
    WriteStage stage;
    return ReplaceFile(path, RebindPortText(text, portNumber, device), &stage);
}

// Problems are only printed: the ports that did parse are returned all the same, and an unbound
// port is an empty string.
std::array<std::string, portCount> LoadUserPortBindings(const char* program, FILE* err) {
    const std::string file = PortBindingsPath();
    PortBindings bindings = LoadPortBindings(file);
    for (const BindingProblem& problem : bindings.problems)
        std::fprintf(err, "%s: warning: %s\n", program, BindingProblemText(file, problem).c_str());
    if (bindings.moreProblems > 0)
        std::fprintf(err, "%s: warning: %s\n", program,
                     MoreBindingProblemsText(file, bindings.moreProblems).c_str());
    return bindings.device;
}

std::string BindingProblemText(const std::string& path, const BindingProblem& problem) {
    return problem.line > 0 ? path + ":" + std::to_string(problem.line) + ": " + problem.reason
                            : path + ": " + problem.reason;
}

std::string MoreBindingProblemsText(const std::string& path, int count) {
    return path + ": " + std::to_string(count) + " more " + (count == 1 ? "line" : "lines") +
           " that bind nothing; skipped too";
}

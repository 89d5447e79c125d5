#include "settings/port_bindings.h"

#include <cerrno>
#include <cstdlib>

#include "platform/system/files.h"
#include "settings/settings.h"

namespace {

std::string_view Trimmed(std::string_view text) {
    const char* blanks = " \t\r";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The lines of a text, each without its line end; a last line without one counts.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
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
    if (line.empty() || line.front() == '#') return {};
    size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return {BindingLine::Bad, 0, {}, "expected COMn=DEVICE, such as COM2=/dev/ttyUSB0"};
    const int port = PortNumberOf(Trimmed(line.substr(0, equals)));
    if (port == 0)
        return {BindingLine::Bad,
                0,
                {},
                "'" + std::string(Trimmed(line.substr(0, equals))) + "' is no port: COM1 to COM4"};
    std::string device(Trimmed(line.substr(equals + 1)));
    if (device.empty() || device.front() != '/')
        return {BindingLine::Bad,
                port,
                {},
                "the device must be a full path such as /dev/ttyUSB0, not '" + device + "'"};
    return {BindingLine::Binding, port, device, {}};
}

}  // namespace

int PortNumberOf(std::string_view name) {
    if (name.size() != 4) return 0;
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(name[0]) != 'C' || upper(name[1]) != 'O' || upper(name[2]) != 'M') return 0;
    return name[3] >= '1' && name[3] < '1' + portCount ? name[3] - '0' : 0;
}

PortBindings ParsePortBindings(std::string_view text) {
    PortBindings bindings;
    std::array<int, portCount> boundOn{};
    int number = 0;
    for (std::string_view raw : Lines(text)) {
        ++number;
        BindingLine line = ReadLine(raw);
        if (line.kind == BindingLine::Bad) {
            bindings.problems.push_back({number, line.reason + "; the line is skipped"});
        } else if (line.kind == BindingLine::Binding) {
            int& first = boundOn[line.port - 1];
            if (first != 0) {
                bindings.problems.push_back(
                    {number, "COM" + std::to_string(line.port) + " is bound on line " +
                                 std::to_string(first) + " already; the line is skipped"});
                continue;
            }
            first = number;
            bindings.device[line.port - 1] = line.device;
        }
    }
    return bindings;
}

std::string RebindPortText(std::string_view text, int portNumber, const std::string& device) {
    std::string result;
    bool written = false;
    for (std::string_view raw : Lines(text)) {
        BindingLine line = ReadLine(raw);
        if (line.kind == BindingLine::Binding && line.port == portNumber) {
            // The port's first binding takes the new device; any later one goes.
            if (!written && !device.empty())
                result += "COM" + std::to_string(portNumber) + "=" + device + "\n";
            written = true;
            continue;
        }
        result.append(raw);
        result += '\n';
    }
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
    std::string text;
    int error = ReadWhole(path, text);
    if (error != 0 && error != ENOENT) return error;
    MakeUserFileDirectory(path);
    WriteStage stage;
    return ReplaceFile(path, RebindPortText(text, portNumber, device), &stage);
}

std::array<std::string, portCount> LoadUserPortBindings(const char* program, FILE* err) {
    const std::string file = PortBindingsPath();
    PortBindings bindings = LoadPortBindings(file);
    for (const BindingProblem& problem : bindings.problems)
        std::fprintf(err, "%s: warning: %s\n", program, BindingProblemText(file, problem).c_str());
    return bindings.device;
}

std::string BindingProblemText(const std::string& path, const BindingProblem& problem) {
    return problem.line > 0 ? path + ":" + std::to_string(problem.line) + ": " + problem.reason
                            : path + ": " + problem.reason;
}

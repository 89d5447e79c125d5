/*
 * Decides where the port, manufacturer, device type and baud rate are remembered, reads them into
 * the link and the selection, and writes them back as four lines of numbers. Reading passes the
 * file's bytes to ParseSettings, which takes numbers until one fails, and then to ApplySettings,
 * which checks each against its range before storing it. The order of the values matters, because
 * a type index is judged against the manufacturer selected just before it. Saving formats the
 * current state and overwrites the file with it.
 */
#include "settings/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "catalogue/catalogue.h"
#include "platform/system/files.h"

// `path` is read again after `directory` has been assigned, so the two must not be the same
// string. The kept separator lets callers append a file name directly.
void SplitModulePath(const std::string& path, std::string& directory, std::string& name) {
    size_t cut = path.find_last_of("\\:/");
    if (cut == std::string::npos) {
        directory.clear();
        name = path;
        return;
    }
    directory = path.substr(0, cut + 1);
    name = path.substr(cut + 1);
}

SettingsFiles LocateSettingsFiles(const std::string& programDirectory, bool directoryWritable,
                                  const std::string& xdgConfigHome, const std::string& home) {
    const std::string beside = programDirectory + SETTINGS_FILE_NAME;
    if (directoryWritable) return {{beside}, beside};
    const std::string own = UserConfigDirectory(xdgConfigHome, home) + SETTINGS_FILE_NAME;
    // The program's path has to stay first: SaveSettings compares read.front() with `write` to
    // learn whether the file is the user's own.
    return {{beside, own}, own};
}

std::string UserConfigDirectory(const std::string& xdgConfigHome, const std::string& home) {
    // Only an absolute XDG_CONFIG_HOME counts; an empty or relative one is as if unset.
    std::string config = !xdgConfigHome.empty() && xdgConfigHome[0] == '/'
                             ? xdgConfigHome
                             : (home.empty() ? std::string(".") : home) + "/.config";
    // `config` is never empty here, so back() is valid. "/cfg" and "/cfg/" both lead to
    // "/cfg/ktprog/"; with neither variable set the result is "./.config/ktprog/".
    if (config.back() != '/') config += '/';
    return config + "ktprog/";
}

// Makes at most two levels, the parent first because mkdir creates one at a time: for
// "/home/u/.config/ktprog/ports" these are .config and then ktprog, and /home/u must exist. A
// directory already there keeps its mode. Failures are not returned, so a caller learns of them
// from the write that follows.
void MakeUserFileDirectory(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    std::string directory = path.substr(0, slash);
    size_t parent = directory.rfind('/');
    if (parent != std::string::npos && parent > 0)
        ::mkdir(directory.substr(0, parent).c_str(), 0700);
    ::mkdir(directory.c_str(), 0700);
}

SettingsFiles LocateSettingsFiles(const std::string& programDirectory) {
    // An empty directory means the current one. "." serves only the access test; the paths are
    // still built from the empty string.
    const std::string directory = programDirectory.empty() ? "." : programDirectory;
    // Where the program is installed it never writes beside itself, not even for a user who
    // could (root): its directory is the system's.
    std::string installed = KTPROG_INSTALLED_BINDIR;
    // programDirectory keeps its trailing separator, so the installed directory needs one too, or
    // the comparison below would never match.
    if (!installed.empty() && installed.back() != '/') installed += '/';
    const bool writable = programDirectory != installed && ::access(directory.c_str(), W_OK) == 0;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    return LocateSettingsFiles(programDirectory, writable, xdg ? xdg : "", home ? home : "");
}

ProgramPaths FindProgramPaths(const std::string& modulePath) {
    ProgramPaths paths;
    SplitModulePath(modulePath, paths.programDirectory, paths.programName);
    // Names the file beside the program whether or not that place can be written; choosing between
    // places is left to LocateSettingsFiles.
    paths.settingsPath = paths.programDirectory + SETTINGS_FILE_NAME;
    return paths;
}

namespace {

constexpr long long SATURATED = 1LL << 40;  // far outside every range; keeps overflow harmless

int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    // A character that is no digit leaves v at -1, which passes through here. 'A' yields 10, which
    // is valid in base 16 and becomes -1 in base 10.
    return v < base ? v : -1;
}

// One number as the standard formatted input reads it: white space, an optional sign, an
// optional 0x before hexadecimal digits, then digits. Returns false when no digit is there.
bool ScanNumber(const char* text, size_t size, size_t& pos, int base, long long& value) {
    while (pos < size && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    bool negative = false;
    // `pos` belongs to the caller and moves past white space and a sign even when no digit follows
    // and the scan fails.
    if (pos < size && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    // The prefix is skipped only when a hexadecimal digit follows it: "0x1F" reads as 31, while
    // "0xG" reads as 0 and stops at the 'x'.
    if (base == 16 && pos + 1 < size && text[pos] == '0' && (text[pos + 1] | 0x20) == 'x' &&
        pos + 2 < size && DigitValue(text[pos + 2], 16) >= 0)
        pos += 2;
    size_t start = pos;
    long long v = 0;
    // v is below 2^40 whenever it is multiplied, so even in base 16 the result stays below 2^45. A
    // longer run of digits is still consumed to its end, so its tail is not taken for the next
    // number.
    for (int d; pos < size && (d = DigitValue(text[pos], base)) >= 0; ++pos)
        v = v >= SATURATED ? SATURATED : v * base + d;
    if (pos == start) return false;
    value = negative ? -v : v;
    return true;
}

bool InRange(long long v, long long limit) {
    return v >= 0 && v < limit;
}

}  // namespace

ParsedSettings ParseSettings(const char* text, size_t size) {
    ParsedSettings parsed;
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        // Like the formatted input on a C string, the text ends at a NUL byte.
        size_t end = pos;
        while (end < size && text[end] != '\0') ++end;
        // The port is hexadecimal, the other three decimal. Stopping at the first failure makes
        // `count` the length of an unbroken run from the start: "2\r\n5\r\nx" gives 2. Ranges are
        // not checked here.
        if (!ScanNumber(text, end, pos, i == 0 ? 16 : 10, parsed.values[i])) break;
        parsed.count = i + 1;
    }
    return parsed;
}

void ApplySettings(const ParsedSettings& p, const PortTable& ports, LinkSettings& link,
                   Selection& selection) {
    // Each range check works on the long long, before the cast to int16_t, so a large number
    // cannot wrap round into a valid index.
    if (p.count > 0 && InRange(p.values[0], portCount))
        link.portIndex = static_cast<int16_t>(p.values[0]);
    if (p.count > 1 && InRange(p.values[1], selection.catalogue->ManufacturerCount()))
        selection.selectedManufacturer = static_cast<int16_t>(p.values[1]);
    // Must follow the manufacturer's step. If that value was refused, the type is judged against
    // the manufacturer selected before.
    if (p.count > 2 && InRange(p.values[2], selection.SelectedManufacturer().TypeCount()))
        selection.SelectType(static_cast<int16_t>(p.values[2]));
    if (p.count > 3 && InRange(p.values[3], baudCount))
        link.baudIndex = static_cast<int16_t>(p.values[3]);

    // Runs even when nothing was parsed, so a default port is tested as well. portIndex is used as
    // an index at once and must already be in range on entry.
    if (!ports.portPresent[link.portIndex]) {
        for (int16_t i = 0; i < portCount; ++i) {
            if (ports.portPresent[i]) {
                link.portIndex = i;
                break;
            }
        }
    }
}

void LoadSettings(const std::string& path, const PortTable& ports, LinkSettings& link,
                  Selection& selection) {
    ParsedSettings parsed;
    InputFile file;
    if (file.Open(path) == 0) {
        char text[SETTINGS_READ_LIMIT];
        // One read of at most SETTINGS_READ_LIMIT bytes; anything beyond is ignored. The buffer
        // gets no terminating zero, so the length goes along. A failed or empty read leaves
        // `parsed` with a count of 0, and no stored value is applied.
        ssize_t n = file.Read(text, sizeof text);
        if (n > 0) parsed = ParseSettings(text, static_cast<size_t>(n));
    }
    ApplySettings(parsed, ports, link, selection);
}

std::string FormatSettings(const LinkSettings& link, const Selection& selection) {
    char text[64];
    // %X matches the base 16 in which ParseSettings reads the first value. The cast to uint16_t
    // limits it to four digits; with three decimals of up to 11 characters the text is at most 45
    // long, so it fits and n is its true length.
    int n = std::snprintf(text, sizeof text, "%X\r\n%d\r\n%d\r\n%d\r\n",
                          static_cast<unsigned>(static_cast<uint16_t>(link.portIndex)),
                          selection.selectedManufacturer, selection.SelectedTypeIndex(),
                          link.baudIndex);
    return std::string(text, static_cast<size_t>(n));
}

bool SaveSettings(const std::string& path, const LinkSettings& link, const Selection& selection,
                  int* error) {
    const int written = OverwriteFile(path, FormatSettings(link, selection));
    // Set on success too, to 0, so a caller need not clear it first.
    if (error) *error = written;
    return written == 0;
}

void LoadSettings(const SettingsFiles& files, const PortTable& ports, LinkSettings& link,
                  Selection& selection) {
    for (const std::string& path : files.read) LoadSettings(path, ports, link, selection);
}

bool SaveSettings(const SettingsFiles& files, const LinkSettings& link, const Selection& selection,
                  int* error) {
    // The user's own directory is made on the first write (ktprog/ only for the user); the
    // program's own directory is never made.
    const bool ownFile = files.read.empty() || files.read.front() != files.write;
    if (ownFile) MakeUserFileDirectory(files.write);
    return SaveSettings(files.write, link, selection, error);
}

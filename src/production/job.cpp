/*
 * Turns a job into the text of its file and back. The text is a header of "key value" lines
 * followed by the map's raw bytes, and the map-bytes line marks where one ends and the other
 * begins. The reader takes a file in three stages: it loads the bytes up to a size limit, splits
 * the header into fields, then checks each field and the map's hash. Failures come back as text
 * and an empty string means success, so a caller may use the job only after an empty result: a
 * refused one can be left half filled.
 */
#include "production/job.h"

#include <charconv>
#include <map>

#include <cerrno>

#include "catalogue/fuse_map.h"
#include "platform/system/files.h"
#include "platform/system/sha256.h"

namespace line {

namespace {

constexpr const char* FIRST_LINE = "ktprog-job 1";
// No job is larger than its map, which no JEDEC file larger than this is.
constexpr size_t JOB_SIZE_LIMIT = size_t{17} << 20;
constexpr const char* MAP_BYTES = "map-bytes";

// A name kept on a line of its own: what would end or break the line is refused by the reader.
bool OneLine(const std::string& text) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, pass; as negative chars they would
    // count as below 0x20.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool WholeNumber(const std::string& text, long& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12x" stops at the x and is refused, as are "-1" and a
    // number too large for a long.
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

// The caller must have set mapSha256 already: it is copied here, not computed.
std::string FormatJob(const Job& job) {
    std::string text = std::string(FIRST_LINE) + "\n";
    text +=
        "# A production job: ktprog-cli run --job FILE takes the map, the type and the options\n";
    text += "# from here and refuses a map whose SHA-256 differs. Edit nothing: make a new job.\n";
    text += "type " + job.type + "\n";
    text += "rate " + std::to_string(job.rate) + "\n";
    text += "steps " + job.steps + "\n";
    text += "stop-after-failures " + std::to_string(job.stopAfterFailures) + "\n";
    text += "map-name " + job.mapName + "\n";
    text += "map-sha256 " + job.mapSha256 + "\n";
    text += "checksum " + (job.checksum ? ChecksumText(*job.checksum) : std::string("none")) + "\n";
    // This must stay the last header line, because the reader takes everything after its newline
    // as the map.
    text += std::string(MAP_BYTES) + " " + std::to_string(job.map.size()) + "\n";
    return text + job.map;
}

std::string ParseJob(const std::string& text, Job& job) {
    job = Job{};
    size_t at = 0;
    auto nextLine = [&](std::string& line) {
        // Text without a closing newline is not a line. After each success `at` is the offset just
        // past the newline.
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;
        line = text.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string line;
    if (!nextLine(line) || line != FIRST_LINE)
        return "it is no ktprog job (its first line is not \"" + std::string(FIRST_LINE) + "\")";
    std::map<std::string, std::string> fields;
    long mapBytes = -1;
    while (nextLine(line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        // Only the first space splits, so "map-name my map.jed" keeps "my map.jed" whole.
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == MAP_BYTES) {
            if (!WholeNumber(value, mapBytes)) return "its map-bytes field is damaged";
            // Reading on would take the map's own lines for fields.
            break;
        }
        if (fields.count(key)) return "it names " + key + " twice";
        fields[key] = value;
    }
    if (mapBytes < 0) return "it holds no map (no map-bytes field)";
    // `at` never passes the end, so the subtraction cannot wrap. The match is exact: one newline
    // added after a 100-byte map gives 101 and is refused.
    if (text.size() - at != static_cast<size_t>(mapBytes))
        return "its map is cut short or has bytes added (" + std::to_string(text.size() - at) +
               " bytes where it says " + std::to_string(mapBytes) + ")";
    job.map = text.substr(at);
    // Past this loop, each lookup below finds a key that was in the file, even if its value is
    // empty.
    for (const char* key :
         {"type", "rate", "steps", "stop-after-failures", "map-name", "map-sha256", "checksum"})
        if (!fields.count(key)) return std::string("it has no ") + key + " field";
    job.type = fields["type"];
    job.steps = fields["steps"];
    job.mapName = fields["map-name"];
    job.mapSha256 = fields["map-sha256"];
    if (!OneLine(job.type) || !OneLine(job.mapName))
        return "a name in it holds a control character";
    if (!WholeNumber(fields["rate"], job.rate)) return "its rate field is damaged";
    if (!WholeNumber(fields["stop-after-failures"], job.stopAfterFailures))
        return "its stop-after-failures field is damaged";
    if (job.steps != "blank,program,verify")
        return "it names steps a run cannot take: " + job.steps;
    const std::string& checksum = fields["checksum"];
    if (checksum != "none") {
        long value = 0;
        auto [end, error] =
            std::from_chars(checksum.data(), checksum.data() + checksum.size(), value, 16);
        // "1AF" fails on length, and "0x1A" because base 16 parsing stops at the x.
        if (error != std::errc() || end != checksum.data() + checksum.size() ||
            checksum.size() != 4)
            return "its checksum field is damaged";
        job.checksum = static_cast<uint16_t>(value);
    }
    const std::string sha =
        Sha256Hex(reinterpret_cast<const uint8_t*>(job.map.data()), job.map.size());
    if (sha != job.mapSha256)
        return "its map is not the one it was made with (SHA-256 " + sha.substr(0, 12) +
               "... where the job says " + job.mapSha256.substr(0, 12) + "...)";
    return "";
}

std::string ReadJobFile(const std::string& path, Job& job, std::string& fileSha256) {
    InputFile file;
    if (int error = file.Open(path))
        return error == NOT_A_REGULAR_FILE
                   ? path + " is not a regular file; give the path of a job (job create -o)"
                   : "cannot read " + path + ": " + ErrorText(error);
    std::string text;
    char block[65536];
    for (;;) {
        const ssize_t n = file.Read(block, sizeof block);
        if (n < 0) return "cannot read " + path + ": " + ErrorText(errno);
        if (n == 0) break;
        text.append(block, static_cast<size_t>(n));
        // Checked after each block, so memory use stays within one block of the limit however long
        // the file is.
        if (text.size() > JOB_SIZE_LIMIT) return path + " is no job: it is larger than any can be";
    }
    const std::string why = ParseJob(text, job);
    if (!why.empty())
        return "cannot run the job " + path + ": " + why +
               "; nothing was sent to a chip; make the job again with 'ktprog-cli job create'";
    // Covers header and map together, unlike mapSha256, and is set only on success.
    fileSha256 = Sha256Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return "";
}

}  // namespace line

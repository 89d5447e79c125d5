/*
 * Models which fuse each byte of a program transfer lands on and what the one-time-programmable
 * fuses hold afterwards. A geometry looked up by device code shapes a TransferLayout, whose FuseAt
 * turns a byte's position into the fuse number that Chip::Burn takes, while NextUnit gives the
 * position to resume at after a refused byte. Reads go by fuse number through Chip::Fuse, without
 * the layout. A chip starts blank or takes its fuses from a JEDEC file.
 */
#include "sim/chip.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "catalogue/fuse_map.h"
#include "jedec/jedec_reader.h"
#include "platform/system/files.h"

namespace sim {

namespace {

constexpr int PASS_COUNT = 6;
constexpr int PASS_LENGTH = 80;
constexpr int BLOCK_LENGTH = 76;  // extra fuses of one block that the passes carry in slices

// First and one-past-last position of the slice that pass p carries from the fuse map.
void PassSlice(int pass, int& first, int& end) {
    switch (pass % 3) {
        case 0:
            first = 0, end = 25;
            break;
        case 1:
            first = 25, end = 50;
            break;
        default:
            first = 50, end = BLOCK_LENGTH;
            break;
    }
}

}  // namespace

ChipGeometry GeometryForCode(int deviceCode, const std::vector<ChipGeometry>& extra) {
    static constexpr ChipGeometry known[] = {
        {28, 22, 8, 160, true},
        {16, 52, 16, 52, false},
        {15, 52, 16, 52, false},
        {14, 52, 16, 52, false},
    };
    // The built-in table is searched first, so an extra type with code 14, 15, 16 or 28 has no
    // effect.
    for (const ChipGeometry& g : known)
        if (g.deviceCode == deviceCode) return g;
    for (const ChipGeometry& g : extra)
        if (g.deviceCode == deviceCode) return g;
    return {deviceCode, 52, 16, 52, false};
}

int TransferLayout::Positions() const {
    // For code 28, 22 x 8 = 176 array positions and 6 x 80 = 480 pass positions make 656, though
    // the map has just 336 fuses.
    return geometry_.ArraySize() + (Passes() ? PASS_COUNT * PASS_LENGTH : geometry_.extraCount);
}

int TransferLayout::FuseAt(int position) const {
    const int arraySize = geometry_.ArraySize();
    if (position < 0 || position >= Positions()) return -1;
    if (position < arraySize || !Passes()) return position;
    const int pass = (position - arraySize) / PASS_LENGTH;
    const int q = (position - arraySize) % PASS_LENGTH;
    // Passes 0 to 2 carry the first 80 extra fuses, 3 to 5 the second 80. For code 28, position
    // 286 is pass 1 with q = 30, so it carries fuse 176 + 30 = 206.
    const int base = arraySize + (pass < 3 ? 0 : PASS_LENGTH);
    int first, end;
    PassSlice(pass, first, end);
    // Positions 76 to 79 carry their fuses in all three passes of a block, not in one slice.
    if ((q >= first && q < end) || q >= BLOCK_LENGTH) return base + q;
    return -1;  // filler: the program sends '0' here whatever its map holds
}

int TransferLayout::NextUnit(int position) const {
    const int arraySize = geometry_.ArraySize();
    // With rows of 22, a refusal at position 30 resumes at 44, the start of row 2.
    if (position < arraySize) return (position / geometry_.rowLength + 1) * geometry_.rowLength;
    if (!Passes()) return Positions();
    return arraySize + ((position - arraySize) / PASS_LENGTH + 1) * PASS_LENGTH;
}

Chip::Chip() : fuses_(BUFFER_SIZE, FUSE_0) {}

uint8_t Chip::Fuse(int n) const {
    if (absent_) return FUSE_1;
    return n >= 0 && n < static_cast<int>(fuses_.size()) ? fuses_[n] : FUSE_0;
}

void Chip::Burn(int n, uint8_t value) {
    // The -1 that FuseAt gives for a filler position is dropped here.
    if (absent_ || value != FUSE_1 || n < 0 || n >= static_cast<int>(fuses_.size())) return;
    for (int s : stuck_)
        if (s == n) return;
    fuses_[n] = FUSE_1;
}

bool Tray::IndicatorOff() {
    // Clearing worked_ below keeps a repeated switch-off from skipping a chip. A tray of one keeps
    // its chip in the socket for good.
    if (!worked_ || chips_.size() <= 1 || at_ >= chips_.size()) return false;
    ++at_;
    worked_ = false;
    return true;
}

bool Chip::Load(const std::string& path, std::string& error) {
    InputFile file;
    if (int e = file.Open(path)) {
        error = ErrorText(e);
        return false;
    }
    if (static_cast<uint64_t>(file.Size()) > JEDEC_SIZE_LIMIT) {
        error = "larger than any JEDEC fuse map";
        return false;
    }
    std::vector<uint8_t> parsed(BUFFER_SIZE);
    JedecReadResult read =
        LoadJedec([&](void* data, size_t size) { return file.Read(data, size); }, parsed.data());
    if (read.status != JedecReadStatus::Loaded) {
        error = read.error == EFBIG ? "larger than any JEDEC fuse map" : ErrorText(read.error);
        return false;
    }
    // The reader keeps whatever characters the file gave; the chip knows only intact and
    // programmed fuses.
    for (uint8_t& fuse : parsed)
        if (fuse != FUSE_1) fuse = FUSE_0;
    // Replaced only after a complete read, so a failed load leaves the chip as it was.
    fuses_ = std::move(parsed);
    return true;
}

bool Chip::Save(const std::string& path, const ChipGeometry& geometry, std::string& error) const {
    const int total = geometry.TotalFuses();
    std::string body = "\x02\nsimulated chip, device code " + std::to_string(geometry.deviceCode) +
                       "*\nQF" + std::to_string(total) + "*\nF0*\n";
    for (int row = 0; row < geometry.rowCount; ++row) {
        const int first = row * geometry.rowLength;
        body += "L" + std::to_string(first) + " " + Text(first + geometry.rowLength).substr(first) +
                "*\n";
    }
    if (geometry.extraCount > 0)
        body += "L" + std::to_string(geometry.ArraySize()) + " " +
                Text(total).substr(geometry.ArraySize()) + "*\n";
    body += "C" + ChecksumText(FuseChecksum(fuses_.data(), total)) + "*\n\x03";
    unsigned transmission = 0;
    // The transmission sum covers the bytes from STX through ETX, so ETX must already be in the
    // body and the sum's own digits must not.
    for (unsigned char c : body) transmission += c;
    body += ChecksumText(static_cast<uint16_t>(transmission & 0xFFFF)) + "\n";

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = std::strerror(errno);
        return false;
    }
    out << body;
    // Closing flushes the buffered text, so a late write error shows in the test below.
    out.close();
    if (!out) {
        error = "write failed";
        return false;
    }
    return true;
}

std::string Chip::Text(int count) const {
    std::string text;
    text.reserve(count);
    for (int n = 0; n < count; ++n) text += static_cast<char>(Fuse(n));
    return text;
}

}  // namespace sim

// The virtual chip in the simulator's socket: a one-time-programmable fuse map and the shape of
// the fuse map for each device code the programmer can be told to select.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The fuse map's shape for one device code, as the programmer's firmware knows it. The simulator
// keeps its own table of them on purpose, apart from the program's catalogue: it is the other
// side of the wire, an independent model of the device the program is tested against, and a
// mistake in the catalogue must not be copied into it.
struct ChipGeometry {
    int deviceCode = 0;
    int rowLength = 0;
    int rowCount = 0;
    int extraCount = 0;
    bool passes = false;  // the extra fuses come in six passes of 80 (else in fuse order)
    int ArraySize() const { return rowLength * rowCount; }
    int TotalFuses() const { return ArraySize() + extraCount; }
};

// The geometry the firmware knows for `deviceCode`: its own table, then `extra` (types added with
// --type-row); a code it does not know gets the largest geometry (52 x 16 + 52), so that no
// transfer runs past the fuse map.
ChipGeometry GeometryForCode(int deviceCode, const std::vector<ChipGeometry>& extra = {});

// The program transfer's positions: the array fuses, then (device code 28) six passes of 80
// positions or (other codes) the extra fuses in fuse order.
class TransferLayout {
  public:
    explicit TransferLayout(const ChipGeometry& geometry) : geometry_(geometry) {}
    // Number of data bytes in a complete transfer.
    int Positions() const;
    // The fuse that position `position` carries, or -1 for a filler position of a pass.
    int FuseAt(int position) const;
    // The first position of the unit after the one `position` lies in (array row, pass or the
    // run of extra fuses); Positions() when it lies in the last unit.
    int NextUnit(int position) const;

  private:
    bool Passes() const { return geometry_.passes; }
    ChipGeometry geometry_;
};

class Chip {
  public:
    Chip();
    // Fuse n as its character '0' or '1'; '0' outside the map. An empty socket reads as every
    // fuse programmed: its pins float high.
    uint8_t Fuse(int n) const;
    // Programming only ever sets a fuse: a '1' burns it, anything else leaves it as it is; a
    // stuck fuse never blows, and in an empty socket nothing burns.
    void Burn(int n, uint8_t value);
    // A fuse that will not blow, the common failure of a real chip.
    void StickFuse(int n) { stuck_.push_back(n); }
    // The socket holds no chip.
    void MakeAbsent() { absent_ = true; }
    bool Absent() const { return absent_; }
    // Replaces the fuses with a JEDEC file's; false (with `error` set) when it cannot be read.
    bool Load(const std::string& path, std::string& error);
    // Writes fuses 0..geometry.TotalFuses()-1 as a JEDEC file; false (with `error`) on failure.
    bool Save(const std::string& path, const ChipGeometry& geometry, std::string& error) const;
    // Fuses 0..count-1 as one string of '0' and '1'.
    std::string Text(int count) const;

  private:
    std::vector<uint8_t> fuses_;
    std::vector<int> stuck_;
    bool absent_ = false;
};

// The chips the simulator holds: one in the socket, the rest in a tray beside it. The next one
// goes into the socket when the computer switches the pass indicator off after the chip in the
// socket was read or programmed: a new chip starts with that command, the chip that was worked on
// is done. After the last chip the socket is empty.
class Tray {
  public:
    explicit Tray(int count = 1) : chips_(static_cast<size_t>(count)) {}
    Chip& operator[](size_t i) { return chips_[i]; }
    const Chip& operator[](size_t i) const { return chips_[i]; }
    size_t Size() const { return chips_.size(); }
    // The chip in the socket (the empty socket after the last one).
    Chip& Socket() { return at_ < chips_.size() ? chips_[at_] : empty_; }
    // 1 for the first chip of the tray; Size() + 1 once the tray is empty.
    size_t SocketNumber() const { return at_ + 1; }
    // A read or program transfer reached the chip in the socket.
    void WorkedOn() { worked_ = true; }
    // The pass indicator went off: true when that took the next chip into the socket.
    bool IndicatorOff();

  private:
    std::vector<Chip> chips_;
    size_t at_ = 0;
    bool worked_ = false;
    Chip empty_ = [] {
        Chip c;
        c.MakeAbsent();
        return c;
    }();
};

}  // namespace sim

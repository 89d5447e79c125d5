// The line time of the simulator's serial line, spent as a real full-duplex line spends it. The
// pseudo-terminal hands the simulator each byte at once; on a real line the byte is on the wire
// for a byte time from the moment the computer sends it, and the device has it only at the end.
// The device's answer starts on its own wire when the device sends it and reaches the computer a
// byte time later. The two directions are separate wires: each runs one byte after the other,
// but neither waits for the other.
#pragma once

#include <algorithm>
#include <cstdint>

namespace sim {

class LineClock {
  public:
    // Ten bits a byte: start, eight data bits, stop.
    static int64_t ByteTimeNs(int rate) { return 10 * int64_t{1000000000} / rate; }

    // A byte from the computer that reached the simulator at `arrivedNs` (it cannot have been
    // sent later): the time the device has it whole, which is also when the device handles it.
    int64_t Received(int64_t arrivedNs, int rate) {
        rxFreeNs_ = std::max(arrivedNs, rxFreeNs_) + ByteTimeNs(rate);
        deviceNs_ = rxFreeNs_;
        return deviceNs_;
    }

    // A byte the device sends while handling the last byte received: the time it has reached the
    // computer whole. It starts when the device sends it, or when the previous answer has left.
    int64_t Sent(int rate) {
        txFreeNs_ = std::max(deviceNs_, txFreeNs_) + ByteTimeNs(rate);
        return txFreeNs_;
    }

    // The time the device handles the last byte received.
    int64_t DeviceNs() const { return deviceNs_; }
    // The time the last byte sent reaches the computer.
    int64_t LastSentNs() const { return txFreeNs_; }

  private:
    int64_t rxFreeNs_ = 0;  // the computer's last byte is whole at the device
    int64_t txFreeNs_ = 0;  // the device's last byte is whole at the computer
    int64_t deviceNs_ = 0;
};

}  // namespace sim

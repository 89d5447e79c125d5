/*
 * Plays the computer's side of the serial protocol, sending each data byte only after the previous
 * one was answered or timed out. SimPort supplies timed reads and the attention handshake that
 * opens each command; the two transfer functions select a device code, start the command and walk
 * the fuse positions. They assert nothing themselves: a result whose accepted flag is false means
 * the exchange stopped before any data moved.
 */
#include "sim_session.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t ESC = 0x1B;

long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

}  // namespace

SimPort::SimPort(const std::string& path, bool raw, int rate) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ >= 0 && raw) SetLineRate(fd_, rate, true);
}

SimPort::~SimPort() {
    Close();
}

void SimPort::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool SimPort::SetRate(int rate) {
    return SetLineRate(fd_, rate, false);
}

// Resumes after partial writes and interrupted calls. Any other error drops the rest silently, so
// a caller notices only through the missing answer.
void SimPort::Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void SimPort::WriteByte(uint8_t byte) {
    Write(std::string(1, static_cast<char>(byte)));
}

// Gives nullopt alike for a timeout, a hang-up with no data left and a failed read; HungUp tells a
// dead line from a quiet one.
std::optional<uint8_t> SimPort::ReadByte(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return std::nullopt;
    uint8_t byte;
    if (read(fd_, &byte, 1) != 1) return std::nullopt;
    return byte;
}

// The wait starts afresh with each byte, so this returns after timeoutMs of silence, however long
// the bytes keep coming.
std::string SimPort::ReadAll(int timeoutMs) {
    std::string bytes;
    while (auto b = ReadByte(timeoutMs)) bytes += static_cast<char>(*b);
    return bytes;
}

bool SimPort::Command(uint8_t command) {
    Write("AT");
    const auto answer = ReadByte();
    // Only one byte is examined, so a stale byte still waiting on the line fails the handshake
    // just as silence does, and the command is not sent.
    if (answer != CR) return false;
    WriteByte(command);
    return true;
}

bool SimPort::HungUp(int timeoutMs) {
    const long long end = NowMs() + timeoutMs;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        const long long left = end - NowMs();
        if (left < 0) return false;
        if (poll(&p, 1, static_cast<int>(left)) > 0) {
            if (p.revents & (POLLHUP | POLLERR)) return true;
            uint8_t byte;
            // Pending data is read and dropped; left in place, it would make poll return at once
            // until the deadline.
            if (read(fd_, &byte, 1) <= 0) return true;
        }
    }
}

CodeGeometry GeometryOfCode(int code) {
    static const CodeGeometry codes[] = {{28, 22, 8, 160, true},
                                         {16, 52, 16, 52, false},
                                         {15, 52, 16, 52, false},
                                         {14, 52, 16, 52, false}};
    for (const CodeGeometry& g : codes)
        if (g.code == code) return g;
    // An unlisted code gets the 52 by 16 layout with 52 extra fuses, 884 in all.
    return {code, 52, 16, 52, false};
}

ProgramTransfer RunProgramTransfer(SimPort& port, int code, const std::string& fuses, char filler) {
    const CodeGeometry g = GeometryOfCode(code);
    ProgramTransfer run;
    if (!port.Command('s')) return run;
    port.WriteByte(static_cast<uint8_t>(code));
    if (!port.Command('P') || port.ReadByte() != ACK) return run;
    run.accepted = true;

    int position = 0;
    // Sends one unit's bytes (fuse index or -1 for filler); stops the unit at a refusal.
    auto sendUnit = [&](const std::vector<int>& unit) {
        for (int fuse : unit) {
            const char byte = fuse >= 0 ? fuses[fuse] : filler;
            port.WriteByte(static_cast<uint8_t>(byte));
            ++run.sent;
            // An answer that times out compares unequal to ACK too, so silence is recorded as a
            // refusal.
            const bool acked = port.ReadByte() == ACK;
            const int at = position++;
            if (!acked) {
                run.refused.push_back(at);
                return;
            }
            if (fuse >= 0 && byte == '1') run.burntFuses.push_back(fuse);
        }
    };
    // Positions count through the full layout: a unit cut short still spans its length.
    auto unitStart = [&](int start) { position = start; };

    for (int row = 0; row < g.rowCount; ++row) {
        unitStart(row * g.rowLength);
        std::vector<int> unit;
        for (int k = 0; k < g.rowLength; ++k) unit.push_back(row * g.rowLength + k);
        sendUnit(unit);
    }
    if (g.passes) {
        for (int pass = 0; pass < 6; ++pass) {
            unitStart(g.ArraySize() + pass * 80);
            // Passes 0 to 2 cover the first 80 extra fuses and 3 to 5 the second 80. Each carries
            // one share of offsets 0 to 75 plus offsets 76 to 79, with filler elsewhere. For code
            // 28, pass 4 starts at position 496 with base 256 and carries fuses 281 to 305 and 332
            // to 335.
            const int base = g.ArraySize() + (pass < 3 ? 0 : 80);
            const int first = pass % 3 == 0 ? 0 : pass % 3 == 1 ? 25 : 50;
            const int end = pass % 3 == 0 ? 25 : pass % 3 == 1 ? 50 : 76;
            std::vector<int> unit;
            for (int q = 0; q < 80; ++q)
                unit.push_back((q >= first && q < end) || q >= 76 ? base + q : -1);
            sendUnit(unit);
        }
    } else {
        unitStart(g.ArraySize());
        std::vector<int> unit;
        for (int k = 0; k < g.extraCount; ++k) unit.push_back(g.ArraySize() + k);
        sendUnit(unit);
    }
    if (run.refused.empty()) {
        port.WriteByte(ESC);
        run.escSent = true;
    }
    run.closingByte = port.ReadByte(CLOSING_BYTE_MS).has_value();
    run.afterClosing = port.ReadAll();
    return run;
}

ReadTransfer RunReadTransfer(SimPort& port, int code, int count) {
    ReadTransfer run;
    if (!port.Command('s')) return run;
    port.WriteByte(static_cast<uint8_t>(code));
    if (!port.Command('R') || port.ReadByte() != ACK) return run;
    run.accepted = true;
    for (int n = 0; n < count; ++n) {
        port.WriteByte(ACK);
        const auto byte = port.ReadByte();
        // A missing byte ends the loop but ESC is still sent, so a short fuses string shows where
        // the answers stopped.
        if (!byte) break;
        run.fuses += static_cast<char>(*byte);
    }
    port.WriteByte(ESC);
    run.closingByte = port.ReadByte(CLOSING_BYTE_MS).has_value();
    return run;
}

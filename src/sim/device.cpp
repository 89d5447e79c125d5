#include "sim/device.h"

#include <utility>

#include "link/protocol.h"

namespace sim {

namespace {

constexpr uint8_t NAK = 0x15;
// Any value will do for the closing byte: the program awaits it and ignores what it is.
constexpr uint8_t CLOSING_BYTE = ACK;

const char* CommandName(uint8_t command) {
    switch (command) {
        case CMD_PING:
            return "ping";
        case CMD_BAUD:
            return "baud";
        case CMD_IDENTIFY:
            return "identify";
        case CMD_VERSION:
            return "version";
        case CMD_SELECT:
            return "select";
        case CMD_READ:
            return "read";
        case CMD_PROGRAM:
            return "program";
        case CMD_INDICATOR:
            return "indicator";
        case CMD_SHUTDOWN:
            return "shutdown";
        default:
            return "unknown";
    }
}

std::string ByteText(uint8_t byte) {
    if (byte > 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[byte >> 4] + digits[byte & 0xF];
}

// The rate each code byte of the rate command stands for; 0 for a code it does not know.
int RateOfCode(uint8_t code) {
    switch (code) {
        case 8:
            return 57600;
        case 4:
            return 28800;
        case 2:
            return 19200;
        case 1:
            return 9600;
        default:
            return 0;
    }
}

}  // namespace

Device::Device(DeviceOptions options, Tray& tray, DeviceIo& io)
    : options_(std::move(options)), tray_(tray), io_(io) {}

ChipGeometry Device::Geometry() const {
    // Before any select, the largest map, so that no transfer stops short.
    return selected_ ? *selected_ : GeometryForCode(0, options_.extraTypes);
}

void Device::Receive(uint8_t byte) {
    if (frozen_) return;
    switch (state_) {
        case State::Idle:
            if (byte == 'A') state_ = State::Attention;
            break;
        case State::Attention:
            if (byte == 'T') {
                state_ = State::Command;
                io_.Before(Moment::Attention);
                io_.Send(CR);
            } else {
                Unexpected(byte);
            }
            break;
        case State::Command:
            TakeCommand(byte);
            break;
        case State::BaudCode: {
            io_.Before(Moment::RateCode);
            state_ = State::Idle;
            const int rate = RateOfCode(byte);
            if (rate != 0 && !options_.noSwitch) {
                io_.Log("rate " + std::to_string(rate));
                io_.SwitchRate(rate);
                io_.StepDone();
            }
            break;
        }
        case State::SelectCode:
            state_ = State::Idle;
            selected_ = GeometryForCode(byte, options_.extraTypes);
            io_.Log("select " + std::to_string(byte));
            break;
        case State::IndicatorArg:
            state_ = State::Idle;
            io_.Log(byte != 0 ? "indicator on" : "indicator off");
            if (byte == 0 && tray_.IndicatorOff())
                io_.Log(tray_.SocketNumber() > tray_.Size()
                            ? "socket empty: the tray has no chip left"
                            : "chip " + std::to_string(tray_.SocketNumber()) + " in the socket");
            break;
        case State::Answer:
            if (byte == ACK) {
                if (index_ < static_cast<int>(answer_.size())) {
                    if (identifying_) io_.Before(Moment::IdentCharacter);
                    io_.Send(static_cast<uint8_t>(answer_[index_++]));
                }
            } else if (byte == ESC) {
                io_.Log("esc");
                state_ = State::Idle;
            } else {
                Unexpected(byte);
            }
            break;
        case State::Read:
            ReadStep(byte);
            break;
        case State::Program:
            ProgramStep(byte);
            break;
        case State::ProgramDone:
            if (byte == ESC) {
                io_.Log("esc");
                EndProgram(true);
            } else {
                EndProgram(false);
                Unexpected(byte);
            }
            break;
    }
}

void Device::TakeCommand(uint8_t command) {
    io_.Log("command " + ByteText(command) + " " + CommandName(command));
    state_ = State::Idle;
    index_ = 0;
    switch (command) {
        case CMD_BAUD:
            state_ = State::BaudCode;
            break;
        case CMD_IDENTIFY:
            state_ = State::Answer;
            answer_ = options_.ident;
            identifying_ = true;
            break;
        case CMD_VERSION:
            state_ = State::Answer;
            identifying_ = false;
            answer_ = {static_cast<char>(options_.versionMajor),
                       static_cast<char>(options_.versionMinor)};
            break;
        case CMD_SELECT:
            state_ = State::SelectCode;
            break;
        case CMD_INDICATOR:
            state_ = State::IndicatorArg;
            break;
        case CMD_READ:
            tray_.WorkedOn();
            state_ = State::Read;
            fusesSent_ = 0;
            quiet_ = false;
            io_.Send(ACK);
            break;
        case CMD_PROGRAM:
            tray_.WorkedOn();
            state_ = State::Program;
            received_ = 0;
            refused_ = 0;
            previousByte_ = 0;
            io_.Send(ACK);
            break;
        case CMD_PING:
        case CMD_SHUTDOWN:
            break;  // nothing follows
        default:
            // Not a command: back to waiting for the attention, which this byte may begin (an
            // attention whose CR came too late for the computer is followed by a fresh one).
            Unexpected(command);
            break;
    }
}

void Device::ReadStep(uint8_t byte) {
    if (byte == ESC) {
        io_.Log("esc");
        io_.Log("read " + std::to_string(fusesSent_) + " fuses");
        state_ = State::Idle;
        // A device gone quiet stays quiet until the next attention, closing byte included.
        if (!quiet_) SendClosingByte();
        io_.StepDone();
        return;
    }
    if (byte != ACK) {
        Unexpected(byte);
        return;
    }
    const int n = index_++;
    if (options_.disconnectAt && n == *options_.disconnectAt) {
        io_.Disconnect();
        return;
    }
    if (options_.freezeAt && n == *options_.freezeAt) {
        Freeze("fuse", n);
        return;
    }
    if (options_.quietAt && n >= *options_.quietAt) quiet_ = true;
    if (quiet_) return;
    ++fusesSent_;
    io_.Send(tray_.Socket().Fuse(n));
}

void Device::ProgramStep(uint8_t byte) {
    if (byte == ESC) {
        io_.Log("esc");
        EndProgram(true);
        return;
    }
    // Fuse data is the characters 0 and 1: "AT" means the computer gave the transfer up (it was
    // stopped, or stopped waiting) and wants a new command.
    const bool attention = previousByte_ == 'A' && byte == 'T';
    previousByte_ = byte;
    if (attention) {
        io_.Log("program abandoned");
        state_ = State::Command;
        io_.Send(CR);
        return;
    }
    const TransferLayout layout(Geometry());
    const int position = index_;
    if (options_.disconnectAt && position == *options_.disconnectAt) {
        io_.Disconnect();
        return;
    }
    // A few bytes into the chip's program transfer, so that it may be partly programmed.
    constexpr int GONE_AT_POSITION = 10;
    if (options_.goneAtChip && !gone_ && position == GONE_AT_POSITION &&
        static_cast<int>(tray_.SocketNumber()) == *options_.goneAtChip) {
        gone_ = true;
        io_.Log("gone in chip " + std::to_string(*options_.goneAtChip));
        io_.Disconnect();
        return;
    }
    if (options_.freezeAt && position == *options_.freezeAt) {
        Freeze("position", position);
        return;
    }
    // What the computer may have burnt from here on: a chip that can be partly programmed.
    if (++received_ == 1) io_.Log("program first byte");
    if (options_.refuseAt && position == *options_.refuseAt) {
        ++refused_;
        io_.Send(NAK);
        // The program drops the rest of the unit: its next byte is the next unit's first.
        index_ = layout.NextUnit(position);
    } else {
        tray_.Socket().Burn(layout.FuseAt(position), byte);
        io_.Send(ACK);
        ++index_;
    }
    if (index_ < layout.Positions()) return;
    if (refused_ > 0) {
        // After a refusal the program sends no ESC and just awaits the closing byte.
        EndProgram(false);
    } else {
        state_ = State::ProgramDone;
    }
}

void Device::EndProgram(bool escReceived) {
    io_.Log("program " + std::to_string(received_) + " bytes, " + std::to_string(refused_) +
            " refused");
    state_ = State::Idle;
    if (escReceived || refused_ > 0) SendClosingByte();
    io_.StepDone();
}

void Device::SendClosingByte() {
    if (!options_.noClosingByte) io_.Send(CLOSING_BYTE);
}

void Device::Freeze(const char* what, int where) {
    io_.Log(std::string("frozen at ") + what + " " + std::to_string(where));
    frozen_ = true;
}

void Device::Unexpected(uint8_t byte) {
    state_ = byte == 'A' ? State::Attention : State::Idle;
}

void Device::LineBack() {
    state_ = State::Idle;
    quiet_ = false;
    index_ = 0;
    previousByte_ = 0;
}

}  // namespace sim

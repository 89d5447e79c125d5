#include "link/serial_port.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "link/serial_devices.h"
#include "platform/system/system.h"

SerialLink::~SerialLink() {
    ClosePort(*this);
}

SerialLink::SerialLink(SerialLink&& other) noexcept
    : trace(std::move(other.trace)),
      interruptFd(other.interruptFd),
      port_(std::move(other.port_)),
      portHandle_(std::exchange(other.portHandle_, -1)),
      lineLost_(other.lineLost_),
      interrupted_(other.interrupted_),
      programmerExpected_(other.programmerExpected_),
      closingByteMissing_(other.closingByteMissing_),
      openError_(other.openError_),
      devicePath_(std::move(other.devicePath_)),
      savedLineState_(other.savedLineState_) {}

SerialLink& SerialLink::operator=(SerialLink&& other) noexcept {
    if (this != &other) {
        ClosePort(*this);
        trace = std::move(other.trace);
        interruptFd = other.interruptFd;
        port_ = std::move(other.port_);
        portHandle_ = std::exchange(other.portHandle_, -1);
        lineLost_ = other.lineLost_;
        interrupted_ = other.interrupted_;
        programmerExpected_ = other.programmerExpected_;
        closingByteMissing_ = other.closingByteMissing_;
        openError_ = other.openError_;
        devicePath_ = std::move(other.devicePath_);
        savedLineState_ = other.savedLineState_;
    }
    return *this;
}

PortDevices ResolvePortDevices(const std::array<std::string, portCount>& bound) {
    PortDevices devices;
    for (int i = 0; i < portCount; ++i) {
        const std::string name = "KTPROG_COM" + std::to_string(i + 1);
        const char* value = std::getenv(name.c_str());
        if (value != nullptr && *value != '\0')
            devices[i] = {value, PortSource::Environment};
        else if (!bound[i].empty())
            devices[i] = {bound[i], PortSource::Bound};
        else
            devices[i] = {"/dev/ttyS" + std::to_string(i), PortSource::Standard};
    }
    return devices;
}

// The queue sizes the port is asked for elsewhere (1024 bytes in, 128 or 4096 out) are below what
// the terminal driver buffers anyway, so they are not passed on.
PortTable ProbePorts(const PortDevices& devices) {
    PortTable table;
    for (int i = 0; i < portCount; ++i) {
        const DeviceState state = ProbeDevice(devices[i].path).state;
        // Opened, or it exists but failed for another reason: present.
        table.portPresent[i] = state == DeviceState::Absent || state == DeviceState::Busy ||
                                       state == DeviceState::NoHardware
                                   ? 0
                                   : 1;
    }
    return table;
}

int OpenPort(SerialLink& link, const PortDevices& devices, uint16_t portNumber) {
    if (link.IsOpen() || portNumber < 1 || portNumber > portCount) return 0;
    return OpenPort(link, devices[portNumber - 1].path);
}

int OpenPort(SerialLink& link, const std::string& path) {
    if (link.IsOpen()) return 0;
    link.devicePath_ = path;
    link.portHandle_ = link.port_.Open(path, &link.openError_);
    if (link.portHandle_ < 0) return 0;
    link.savedLineState_ = CommState{};  // nothing of an earlier port is ever written to this one
    link.port_.GetState(link.savedLineState_);
    FlushPort(link);
    return 1;
}

void ClosePort(SerialLink& link) {
    if (link.IsOpen()) {
        if (!link.LineLost()) DrainPort(link);
        FlushPort(link);
        link.port_.SetState(link.savedLineState_);
        link.port_.Close();
        link.portHandle_ = -1;
        link.openError_ = 0;
    }
    // A link whose open failed keeps why: closing it opens nothing, and a message about it
    // must still say busy, not "no such device".
    link.lineLost_ = false;
    link.programmerExpected_ = false;
    link.closingByteMissing_ = false;
}

int FlushPort(SerialLink& link) {
    if (!link.IsOpen()) return 1;
    if (link.port().Flush(COMM_TRANSMIT_QUEUE) != 0) return 1;
    if (link.port().Flush(COMM_RECEIVE_QUEUE) != 0) return 1;
    return 0;
}

int DrainPort(SerialLink& link) {
    if (!link.IsOpen()) return 1;
    return link.port().Drain() == 0 ? 0 : 1;
}

int SetLine(SerialLink& link, uint16_t baudValue) {
    if (!link.IsOpen()) return 0;
    CommState line;
    link.port().GetState(line);
    line.baudRate = baudValue;
    line.byteSize = 8;
    line.parity = 0;
    line.stopBits = 0;
    line.ignoreCarrier = true;  // no line-signal timeouts
    line.binary = true;
    line.rtsDisable = true;
    line.parityCheck = false;
    line.ctsFlow = false;
    line.dtrDisable = true;
    line.outX = false;
    line.inX = false;
    if (link.port().SetState(line) < 0) return 0;
    link.MarkProgrammerExpected(false);
    if (link.trace.lineSet) link.trace.lineSet(baudValue);
    return 1;
}

// To an absolute deadline on the monotonic clock: no wrap of a tick count can shorten or stretch
// it, and the processor is free for other programs (a simulated programmer) meanwhile.
void DelayMs(uint16_t ms) {
    SleepUntilNs(MonotonicNs() + int64_t{ms} * 1000000);
}

void PauseMs(SerialLink& link, uint16_t ms) {
    const int64_t deadline = MonotonicNs() + int64_t{ms} * 1000000;
    if (link.interruptFd < 0 || link.Interrupted()) {
        if (!link.Interrupted()) SleepUntilNs(deadline);
        return;
    }
    for (;;) {
        pollfd p = {link.interruptFd, POLLIN, 0};
        int64_t left = std::max<int64_t>(0, deadline - MonotonicNs());
        timespec timeout = {static_cast<time_t>(left / 1000000000),
                            static_cast<long>(left % 1000000000)};
        int n = ::ppoll(&p, 1, &timeout, nullptr);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) link.MarkInterrupted();
        return;
    }
}

#include "link/serial_port.h"

#include <sched.h>

#include <map>
#include <string>

#include "catalogue/catalogue.h"
#include "platform/system/serial.h"
#include "platform/system/system.h"

int16_t portHandle = -1;

namespace {

// The line settings the port had when it was opened, given back at close.
CommState savedLineState;
int lastOpenError = 0;
std::map<int, std::string> devicePaths;

}  // namespace

// The queue sizes the port is asked for elsewhere (1024 bytes in, 128 or 4096 out) are below what
// the terminal driver buffers anyway, so they are not passed on.
void ProbePorts() {
    for (int i = 0; i < portCount; ++i) {
        int handle = OpenComm(CommDevicePath(i + 1));
        if (handle >= 0) {
            portPresent[i] = 1;
            CloseComm(handle);
        } else if (handle == IE_BADID || handle == IE_OPEN || handle == IE_HARDWARE) {
            portPresent[i] = 0;
        } else {
            portPresent[i] = 1;  // it exists but failed for another reason
        }
    }
}

int OpenPort(uint16_t portNumber) {
    if (portHandle >= 0) return 0;
    portHandle = static_cast<int16_t>(OpenComm(CommDevicePath(portNumber)));
    lastOpenError = LastCommOpenError();
    if (portHandle < 0) return 0;
    savedLineState = CommState{};  // nothing of an earlier port is ever written to this one
    GetCommState(portHandle, savedLineState);
    FlushPort();
    return 1;
}

void ClosePort() {
    if (portHandle >= 0) {
        FlushPort();
        SetCommState(savedLineState);
        CloseComm(portHandle);
    }
    portHandle = -1;
}

int FlushPort() {
    if (portHandle < 0) return 1;
    if (FlushComm(portHandle, COMM_TRANSMIT_QUEUE) != 0) return 1;
    if (FlushComm(portHandle, COMM_RECEIVE_QUEUE) != 0) return 1;
    return 0;
}

int SetLine(uint16_t baudValue) {
    if (portHandle < 0) return 0;
    CommState line;
    GetCommState(portHandle, line);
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
    return SetCommState(line) >= 0 ? 1 : 0;
}

void DelayMs(uint16_t ms) {
    uint32_t start = GetTickCount();
    // The modular difference keeps the wait whole when the tick count wraps to 0 meanwhile.
    // Nothing else of this program runs meanwhile; other programs (a simulated programmer on the
    // same machine) may have the processor.
    while (static_cast<uint32_t>(GetTickCount() - start) < ms) sched_yield();
}

int LastOpenError() {
    return lastOpenError;
}

const char* PortDevicePath(int portNumber) {
    std::string& path = devicePaths[portNumber];
    path = CommDevicePath(portNumber);
    return path.c_str();
}

// The one serial port through which the program talks to the programmer.
#pragma once

#include <cstdint>

// Handle of the open port; negative when none is open (the result of a failed open counts).
extern int16_t portHandle;

// Marks each of COM1..COM4 present unless opening it says no such device, already open, or
// hardware taken. Never touches portHandle.
void ProbePorts();
// Opens COM<portNumber> (1 = COM1) when no port is open, saving its line settings; 1 when this
// call opened it, else 0.
int OpenPort(uint16_t portNumber);
// Flushes, restores the saved line settings and closes; portHandle becomes -1.
void ClosePort();
// Discards both queues: 0 done, 1 failure or no port.
int FlushPort();
// Raw 8N1, no flow control, DTR and RTS low, at a platform rate code or plain rate: 1 accepted.
int SetLine(uint16_t baudValue);
// Busy-waits `ms` milliseconds on the tick count (wrap-safe).
void DelayMs(uint16_t ms);

// The last error the system gave when opening port `portNumber` (errno), for messages.
int LastOpenError();
// The device path COM<portNumber> maps to (KTPROG_COM<n> or /dev/ttyS<n-1>).
const char* PortDevicePath(int portNumber);

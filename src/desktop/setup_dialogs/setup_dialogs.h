// The setup dialogs: device selection, port setup and the About box. Each is a plain dialog
// procedure over the program's state, run modally by its command.
#pragma once

#include <string>

#include "catalogue/catalogue.h"
#include "platform/ui/ui.h"

class SerialLink;

// "MfrTypeBox": the manufacturer and device type; a different choice confirmed starts a blank
// map of the new type.
BOOL MFRTYPEWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// "IODEF_Box": the port and the rate; each OK reopens the port and brings the link up again.
BOOL IODEFWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// "AboutBox": the model, the program's name and version, the programmer's driver version.
BOOL ABOUT(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The port's device and, when the link's port is not open, why not, for the tip of a status
// field: "COM3: /dev/ttyS2: no such device", "COM2: /dev/ttyUSB0: permission denied" with the
// advice about the dialout group on the lines below.
std::string PortOpenText(const SerialLink& link, int portNumber);

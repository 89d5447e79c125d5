// The device selection dialog "MfrTypeBox": the manufacturer and type lists, the choice above
// them, and OK, which makes a different choice the program's device type with a blank map of its
// own. Opened by the Device command.
#pragma once

#include <cstdint>
#include <span>

#include "platform/ui/templates.h"
#include "platform/ui/ui.h"

constexpr const char* DEVICE_DIALOG = "MfrTypeBox";

// The choice shown above the lists, and the lists.
constexpr int IDC_WORKING_MFR = 1094;
constexpr int IDC_WORKING_TYPE = 1095;
constexpr int IDC_MFR_LIST = 1096;
constexpr int IDC_TYPE_LIST = 1097;

// What the dialog keeps while it is open: the manufacturer and type chosen in its lists, which
// become the program's only at OK.
struct WorkingChoice {
    int16_t manufacturer = 0;
    int16_t type = 0;
};

BOOL MFRTYPEWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
std::span<const ui::DialogTemplate> DeviceDialogTemplates();

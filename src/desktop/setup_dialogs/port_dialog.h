// The port setup dialog "IODEF_Box": the present ports and the rates in two drop-down lists, and
// whether the programmer answers. Opened by the Setup command; each OK reopens the port and
// brings the link up again.
#pragma once

#include <span>

#include "platform/ui/templates.h"
#include "platform/ui/ui.h"

constexpr const char* PORT_DIALOG = "IODEF_Box";

constexpr int IDC_PORT_LIST = 1196;
constexpr int IDC_BAUD_LIST = 1197;
constexpr int IDC_PROGRAMMER_STATUS = 1198;  // "EXIST" or "NOT EXIST"

BOOL IODEFWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
std::span<const ui::DialogTemplate> PortDialogTemplates();

// The About box "AboutBox": the model line, the program's file name and version, and the driver
// version that the programmer is asked for each time the box opens. Opened by the About command.
#pragma once

#include <span>

#include "platform/ui/templates.h"
#include "platform/ui/ui.h"

constexpr const char* ABOUT_BOX = "AboutBox";

constexpr int IDC_MODEL = 1026;
constexpr int IDC_DRIVER_VERSION = 1028;
constexpr int IDC_PROGRAM_VERSION = 1029;

BOOL ABOUT(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
std::span<const ui::DialogTemplate> AboutBoxTemplates();

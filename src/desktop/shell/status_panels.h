// The Device and Checksum panels: child dialogs in the main window's client area, right of the
// buttons, with their templates "DeviceBox" and "MappingBox" and the numbers of their fields.
#pragma once

#include <span>

#include "platform/ui/templates.h"
#include "platform/ui/ui.h"

// The Device panel's fields.
constexpr int IDC_MFR_NAME = 1064;
constexpr int IDC_TYPE_NAME = 1065;
constexpr int IDC_ADAPTOR_NAME = 1066;
constexpr int IDC_PORT_TEXT = 1067;
constexpr int IDC_BAUD_TEXT = 1071;
// The Checksum panel's field.
constexpr int IDC_CHECKSUM = 1078;

BOOL DEVICEWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL MAPPINGWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
std::span<const ui::DialogTemplate> PanelTemplates();

// The command numbers, with the numbers of the operation dialogs' controls.
#pragma once

#include "desktop/resources/commands.h"

constexpr int IDC_MESSAGE = 1048;
constexpr int IDC_COUNTER = 1049;
constexpr int IDC_STATUS_FRAME = 101;
// The line below them that says why a run failed, its Details button, and the Details box's list.
constexpr int IDC_EXPLANATION = 1050;
constexpr int IDC_DETAILS = 1051;
constexpr int IDC_DETAILS_LIST = 1052;

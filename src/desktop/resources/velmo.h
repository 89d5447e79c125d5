// The command numbers of the menus, buttons and accelerators and the numbers of the controls
// that carry values: one series from 1024, shared by the resources and the procedures. The
// operation buttons and the operation dialogs' check boxes carry the numbers of the commands
// they stand for.
#pragma once

// Commands.
constexpr int IDM_ABOUT = 1024;
constexpr int IDM_SETUP = 1025;
constexpr int IDM_LOAD = 1034;
constexpr int IDM_SAVE = 1035;
constexpr int IDM_EXIT = 1037;
constexpr int IDM_FILL = 1038;
constexpr int IDM_DEVICE = 1044;
constexpr int IDM_EDIT = 1046;
constexpr int IDM_READ = 1054;
constexpr int IDM_BLANK = 1056;
constexpr int IDM_PROGRAM = 1057;
constexpr int IDM_VERIFY = 1058;
constexpr int IDM_AUTO = 1060;
constexpr int IDM_CALCSUM = 1078;

// About box.
constexpr int IDC_MODEL = 1026;
constexpr int IDC_DRIVER_VERSION = 1028;
constexpr int IDC_PROGRAM_VERSION = 1029;

// Operation dialogs.
constexpr int IDC_MESSAGE = 1048;
constexpr int IDC_COUNTER = 1049;
constexpr int IDC_STATUS_FRAME = 101;
// The line below them that says why a run failed, its Details button, and the Details box's list.
constexpr int IDC_EXPLANATION = 1050;
constexpr int IDC_DETAILS = 1051;
constexpr int IDC_DETAILS_LIST = 1052;

// Device panel and Checksum panel.
constexpr int IDC_MFR_NAME = 1064;
constexpr int IDC_TYPE_NAME = 1065;
constexpr int IDC_ADAPTOR_NAME = 1066;
constexpr int IDC_PORT_TEXT = 1067;
constexpr int IDC_BAUD_TEXT = 1071;
constexpr int IDC_CHECKSUM = 1078;

// Device selection dialog.
constexpr int IDC_WORKING_MFR = 1094;
constexpr int IDC_WORKING_TYPE = 1095;
constexpr int IDC_MFR_LIST = 1096;
constexpr int IDC_TYPE_LIST = 1097;

// Fill dialog of the editor.
constexpr int IDC_FILL_GROUP = 105;
constexpr int IDC_FILL_1 = 1184;
constexpr int IDC_FILL_0 = 1185;

// Port setup dialog.
constexpr int IDC_PORT_LIST = 1196;
constexpr int IDC_BAUD_LIST = 1197;
constexpr int IDC_PROGRAMMER_STATUS = 1198;

// The command numbers of the menus, the buttons and the accelerator keys: one series from 1024,
// shared by the resources and the procedures. The operation buttons and the operation dialogs'
// check boxes carry the numbers of the commands they stand for. The numbers of a dialog's own
// controls are kept beside its procedure.
#pragma once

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

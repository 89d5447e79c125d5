// The program's one instance of application-wide state.
#include "shell/desktop/desktop.h"

Desktop app;

const WNDPROC editorProcedure = nullptr;  // the fuse editor's procedure, once it is built

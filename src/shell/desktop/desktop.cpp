// The program's one instance of application-wide state.
#include "shell/desktop/desktop.h"

#include "editor/editor.h"

Desktop app;

const WNDPROC editorProcedure = EDITORWNDPROC;

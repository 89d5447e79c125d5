// The program's one instance of application-wide state.
#include "desktop/shell/desktop.h"

Desktop app;

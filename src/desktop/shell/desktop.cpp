// The program's one instance of application-wide state.
#include "desktop/shell/desktop.h"

Desktop app;

namespace {

void RepaintEditor() {
    if (app.editor.openWindow && IsWindow(app.editor.openWindow))
        InvalidateRect(app.editor.openWindow, nullptr, TRUE);
}

}  // namespace

void KeepDifferences(bool blankCheck, std::vector<FuseDifference> differences) {
    app.comparedBlank = blankCheck;
    app.differences = std::move(differences);
    RepaintEditor();
}

void ForgetDifferences() {
    if (app.differences.empty()) return;
    app.differences.clear();
    RepaintEditor();
}

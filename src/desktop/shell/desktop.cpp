// The program's one instance of program-wide state.
#include "desktop/shell/desktop.h"

Desktop app;

namespace {

// The handle outlives its window, so it is checked with IsWindow before use.
void RepaintEditor() {
    if (app.editorWindow && IsWindow(app.editorWindow))
        InvalidateRect(app.editorWindow, nullptr, TRUE);
}

}  // namespace

void KeepDifferences(bool blankCheck, std::vector<FuseDifference> differences,
                     std::vector<uint16_t> scrapFuses) {
    app.comparedBlank = blankCheck;
    app.differences = std::move(differences);
    app.scrapFuses = std::move(scrapFuses);
    RepaintEditor();
}

// Scrap fuses are dropped ahead of the early return, so they go even when no differences are held;
// the repaint is spared when there were none to unmark.
void ForgetDifferences() {
    app.scrapFuses.clear();
    if (app.differences.empty()) return;
    app.differences.clear();
    RepaintEditor();
}

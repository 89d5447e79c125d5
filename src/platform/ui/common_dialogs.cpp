// Message boxes, the file dialogs with their checks, cursors and the beep.
#include <QClipboard>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>

#include "internal.h"

namespace ui::detail {

namespace {

// Used for a null caption only; an empty one is kept as given.
const char* const DEFAULT_CAPTION = "Error";

// Goes up from the owner to its top-level window, so that a dialog belongs to the whole window. An
// unknown handle gives a dialog without a parent.
QWidget* OwnerWidget(HWND owner) {
    Window* window = Find(owner);
    return window && window->outer ? window->outer->window() : nullptr;
}

// Reports the kinds of box, icons and bits the boxes here do not have.
void CheckMessageBoxStyle(UINT style) {
    // Only reports: the box still appears, because ShowMessageBox falls back to a lone OK button
    // or to no icon for the same values.
    UINT type = style & MB_TYPEMASK;
    if (type != MB_OK && type != MB_OKCANCEL && type != MB_YESNOCANCEL && type != MB_YESNO &&
        type != MB_RETRYCANCEL)
        ReportUnsupported("message box buttons", Hex(type) + ", shown with OK");
    UINT icon = style & MB_ICONMASK;
    if (icon != 0 && icon != MB_ICONSTOP && icon != MB_ICONQUESTION && icon != MB_ICONEXCLAMATION &&
        icon != MB_ICONINFORMATION)
        ReportUnsupported("message box icon", Hex(icon));
    if (UINT unknown = style & ~(MB_TYPEMASK | MB_ICONMASK | MB_DEFBUTTON2))
        ReportUnsupported("message box style", Hex(unknown));
}

// Translates the style bits into a Qt box, runs it and translates the clicked button back into an
// ID code. Values it does not know take the default branches, which match what
// CheckMessageBoxStyle reported.
int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT style) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (style & MB_ICONMASK) {
        case MB_ICONSTOP:
            icon = QMessageBox::Critical;
            break;
        case MB_ICONQUESTION:
            icon = QMessageBox::Question;
            break;
        case MB_ICONEXCLAMATION:
            icon = QMessageBox::Warning;
            break;
        case MB_ICONINFORMATION:
            icon = QMessageBox::Information;
            break;
        default:
            break;
    }
    QMessageBox::StandardButtons buttons;
    switch (style & MB_TYPEMASK) {
        case MB_OKCANCEL:
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case MB_YESNO:
            buttons = QMessageBox::Yes | QMessageBox::No;
            break;
        case MB_YESNOCANCEL:
            buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
        case MB_RETRYCANCEL:
            buttons = QMessageBox::Retry | QMessageBox::Cancel;
            break;
        default:
            buttons = QMessageBox::Ok;
            break;
    }
    QMessageBox box(icon, ToQt(caption), ToQt(text), buttons, OwnerWidget(owner));
    // Without this Qt guesses the format, and a text that happens to contain something like a tag
    // would be shown as rich text.
    box.setTextFormat(Qt::PlainText);
    if (style & MB_DEFBUTTON2) {
        QList<QAbstractButton*> all = box.buttons();
        if (all.size() > 1)
            if (auto* second = qobject_cast<QPushButton*>(all[1])) box.setDefaultButton(second);
    }
    // exec runs a nested event loop. The scope sets the program depth to zero meanwhile, so
    // messages deferred by a busy procedure can be delivered while the box is open, and puts the
    // old depth back on return.
    ModalScope modal;
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Cancel:
            return IDCANCEL;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        case QMessageBox::Retry:
            return IDRETRY;
        default:
            // Reached when no known button was clicked. A box of type MB_OK offers no cancel and
            // so still answers IDOK; the other types answer IDCANCEL.
            return (style & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    }
}

// Splits a list of name and pattern strings, each ended by a NUL, with an empty string closing the
// list. "Hex\0*.hex\0All\0*.*\0\0" gives the pairs (Hex, *.hex) and (All, *.*); a null list gives
// none.
std::vector<std::pair<std::string, std::string>> ParseFilters(const char* list) {
    std::vector<std::pair<std::string, std::string>> filters;
    const char* p = list;
    while (p && *p) {
        std::string name = p;
        p += name.size() + 1;
        // A name with no patterns after it ends the list and is dropped.
        if (!*p) break;
        std::string patterns = p;
        p += patterns.size() + 1;
        filters.emplace_back(name, patterns);
    }
    return filters;
}

// The text the dialog shows for a pair: the name when it already carries the patterns.
QString QtFilter(const std::pair<std::string, std::string>& filter) {
    QString name = ToQt(filter.first);
    // Qt separates patterns with spaces: "*.hex;*.bin" becomes "*.hex *.bin".
    QString patterns = ToQt(filter.second).replace(QLatin1Char(';'), QLatin1Char(' '));
    // With the pattern "*.hex", the name "Hex (*.hex)" stays as it is, while "Hex" becomes "Hex
    // (*.hex)" below. Qt takes the patterns from those parentheses.
    if (name == patterns || name.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')')))
        return name;
    return name + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

// The name chosen (as a whole path), or nothing on Cancel.
std::optional<std::string> RunFileDialog(const ui::FileDialogRequest& request,
                                         const char* initialDirectory, HWND owner) {
    std::optional<std::string> answer;
    // An observer that answers replaces the dialog entirely; an answer left empty counts as
    // Cancel.
    if (Observer* observer = Watching(); observer && observer->AnswerFileDialog(request, answer)) {
        // Makes a relative answer absolute against the current directory, so that both ways out of
        // this function give a whole path.
        if (answer) *answer = FromQt(QFileInfo(ToQt(*answer)).absoluteFilePath());
        return answer;
    }
    QFileDialog dialog(OwnerWidget(owner), ToQt(request.title));
    // Qt's own dialog everywhere, so that it looks and answers the same under every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // FileDialog asks about replacing a file itself, and only under OFN_OVERWRITEPROMPT; Qt's own
    // question would come regardless of that flag.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Accepts names that do not exist yet, also when opening; FileDialog applies the existence
    // checks afterwards.
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    QStringList everyFile;  // the filters whose pattern *.* means every file
    for (const auto& filter : request.filters) {
        filters << QtFilter(filter);
        // Keeps the displayed text rather than the pattern, because that text is what
        // filterSelected passes on.
        if (filter.second == "*.*") everyFile << filters.back();
    }
    // Qt reads *.* as "a name with a dot"; here it keeps its meaning of every file, also the
    // ones saved without an extension.
    auto keepEveryFile = [&dialog, everyFile](const QString& selected) {
        if (!everyFile.contains(selected)) return;
        // Qt sets the model's name filters anew whenever a filter is selected, so this has to run
        // after each selection.
        if (auto* model = dialog.findChild<QFileSystemModel*>())
            model->setNameFilters({QStringLiteral("*")});
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, keepEveryFile);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // Counts from 1: an index of 2 selects filters[1]. Zero or a number past the end leaves
        // the dialog's own initial choice.
        unsigned index = request.filterIndex;
        if (index >= 1 && index <= static_cast<unsigned>(filters.size()))
            dialog.selectNameFilter(filters[static_cast<qsizetype>(index - 1)]);
        // Covers the filter the dialog opens with; the connection above covers those the user
        // picks later.
        keepEveryFile(dialog.selectedNameFilter());
    }
    if (initialDirectory && *initialDirectory)
        dialog.setDirectory(QString::fromUtf8(initialDirectory));
    if (!request.proposedName.empty()) dialog.selectFile(ToQt(request.proposedName));
    ModalScope modal;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return FromQt(chosen.first());
}

// Runs the dialog in rounds until a name passes or the user cancels. *lpstrFile is written only on
// success, so after a FALSE it still holds what the caller put there.
BOOL FileDialog(OPENFILENAME* request, bool save) {
    if (!request) return FALSE;
    // OFN_HIDEREADONLY is accepted without a report, but nothing in this function acts on it.
    constexpr uint32_t known =
        OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (uint32_t unknown = request->Flags & ~known)
        ReportUnsupported("file dialog flag", Hex(unknown));
    ui::FileDialogRequest record;
    record.save = save;
    record.title = request->lpstrTitle ? request->lpstrTitle : (save ? "Save As" : "Open");
    record.filters = ParseFilters(request->lpstrFilter);
    record.filterIndex = request->nFilterIndex;
    record.proposedName = request->lpstrFile ? *request->lpstrFile : std::string();
    record.flags = request->Flags;
    // The dialog stays until a name passes the checks the request asks for, or it is cancelled.
    for (;;) {
        std::optional<std::string> chosen =
            RunFileDialog(record, request->lpstrInitialDir, request->hwndOwner);
        if (!chosen || chosen->empty()) return FALSE;
        QFileInfo file(ToQt(*chosen));
        // The next round proposes the refused name again, so the user can correct it instead of
        // retyping it; an observer sees it in the request too.
        record.proposedName = *chosen;
        // OFN_FILEMUSTEXIST implies the folder check, so a wrong folder gets its own message
        // before the file is looked for.
        if ((request->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) &&
            !file.absoluteDir().exists()) {
            MessageBox(request->hwndOwner,
                       *chosen + "\nThis folder does not exist.\nCheck the path and try again.",
                       record.title.c_str(), MB_OK | MB_ICONEXCLAMATION);
            continue;
        }
        // A folder of that name does not count as a file.
        if ((request->Flags & OFN_FILEMUSTEXIST) && !(file.exists() && file.isFile())) {
            MessageBox(request->hwndOwner,
                       *chosen + "\nThis file cannot be found.\nCheck the file name and try again.",
                       record.title.c_str(), MB_OK | MB_ICONEXCLAMATION);
            continue;
        }
        if ((request->Flags & OFN_OVERWRITEPROMPT) && file.exists()) {
            int answer = MessageBox(request->hwndOwner,
                                    *chosen + " already exists.\nDo you want to replace it?",
                                    record.title.c_str(), MB_YESNO | MB_ICONEXCLAMATION);
            // Anything but Yes returns to the dialog and does not cancel the whole request.
            if (answer != IDYES) continue;
        }
        if (request->lpstrFile) *request->lpstrFile = *chosen;
        return TRUE;
    }
}

}  // namespace

}  // namespace ui::detail

using namespace ui::detail;
using ui::Observer;

int MessageBox(HWND owner, const std::string& text, const char* caption, UINT style) {
    std::string title = caption ? caption : DEFAULT_CAPTION;
    // Comes before the observer, so unsupported styles are reported even when no box is shown.
    CheckMessageBoxStyle(style);
    int answer = 0;
    if (Observer* observer = Watching();
        observer && observer->AnswerMessageBox({owner, text, title, style}, answer))
        return answer;
    return ShowMessageBox(owner, text, title, style);
}

BOOL GetOpenFileName(OPENFILENAME* request) {
    return FileDialog(request, false);
}
BOOL GetSaveFileName(OPENFILENAME* request) {
    return FileDialog(request, true);
}

HCURSOR LoadCursor(HINSTANCE, int cursor) {
    // The handle carries the cursor number itself, which lets SetCursor recognise IDC_WAIT by
    // comparing handles.
    if (cursor == IDC_ARROW || cursor == IDC_IBEAM || cursor == IDC_WAIT) return HCURSOR(cursor);
    ReportUnsupported("cursor", std::to_string(cursor) + ", the arrow given");
    return HCURSOR(IDC_ARROW);
}

HICON LoadIcon(HINSTANCE, int icon) {
    if (icon != IDI_APPLICATION) ReportUnsupported("icon", std::to_string(icon));
    return HICON(IDI_APPLICATION);
}

HCURSOR SetCursor(HCURSOR cursor) {
    // Inside a busy procedure this call is also a chance to answer the window system;
    // ServeWindowSystem limits how often that happens.
    ServeWindowSystem();
    State& s = S();
    HCURSOR previous = s.cursor;
    s.cursor = cursor ? cursor : HCURSOR(IDC_ARROW);
    if (s.cursor == HCURSOR(IDC_WAIT)) {
        // Qt stacks override cursors. The flag keeps at most one pushed from here, so repeated
        // wait cursors are undone by the single restore below.
        if (!s.waitOverride) QApplication::setOverrideCursor(Qt::WaitCursor);
        s.waitOverride = true;
    } else if (s.waitOverride) {
        QApplication::restoreOverrideCursor();
        s.waitOverride = false;
    }
    return previous;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    State& s = S();
    // Once a mouse position has been recorded, it is preferred to the pointer's live place.
    QPoint p = s.haveMouse ? s.lastMouse : QCursor::pos();
    *point = {p.x(), p.y()};
    return TRUE;
}

BOOL MessageBeep(UINT type) {
    ShowRetainedNow();  // what was drawn before the signal is on the screen while it sounds
    if (Observer* observer = Watching()) observer->OnBeep(type);
    PlayBeep(type);
    // Unlike the unconditional repaint above, this does nothing when no procedure holds the thread
    // or the last serving was under 40 ms ago.
    ServeWindowSystem();
    return TRUE;
}

BOOL SetClipboardText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return FALSE;
    clipboard->setText(ToQt(text));
    return TRUE;
}

#include "desktop/main_window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "catalogue/fuse_map.h"
#include "desktop/editor/editor_window.h"
#include "desktop/main_window/status_panels.h"
#include "desktop/operation_dialogs/operation_dialog.h"
#include "desktop/setup_dialogs/about_box.h"
#include "desktop/setup_dialogs/device_dialog.h"
#include "desktop/setup_dialogs/port_dialog.h"
#include "desktop/state/program_state.h"
#include "jedec/jedec_reader.h"
#include "jedec/jedec_writer.h"
#include "jedec/map_check.h"
#include "link/port_diagnosis.h"
#include "operations/session.h"
#include "platform/system/files.h"
#include "platform/system/system.h"

namespace {

const char* const STATUS_CAPTION = "Programmer Status";
const char* const MEMORY_TEXT = "Memory Size not enougth!\n\nPress <OK> to Exit";
const char* const IDENTIFICATION_TEXT =
    "Error Identification on hardware !\n\nPress <OK> to continue testing...\n"
    "or press <Cancel> to Quit ";
const char* const FILE_ERROR_CAPTION = "Error";  // the boxes' default caption

// The file dialogs' filters: every file first, then JEDEC files.
const char* const EVERY_FILE_FILTER = "All Files(*.*)";
const char* const JEDEC_FILTER = "*.JED";

// The buttons' place: where each stands in the grid of the client area.
struct ButtonPlace {
    const char* text;
    const char* action;
    int row;
    int column;
};
constexpr ButtonPlace buttonPlaces[] = {
    {"&Read", "read", 0, 0},     {"&Blank check", "blank", 2, 0}, {"&Program", "program", 2, 1},
    {"&Verify", "verify", 3, 0}, {"&Auto", "auto", 3, 1},
};
// The client area's proportions in pixels at 100 %: margins, the buttons' size, the gaps.
constexpr int LEFT_MARGIN = 15;
constexpr int TOP_MARGIN = 20;
constexpr int BUTTON_WIDTH = 120;
constexpr int BUTTON_HEIGHT = 30;
constexpr int COLUMN_GAP = 20;    // between the two columns of buttons
constexpr int ROW_GAP = 10;       // between the rows of buttons
constexpr int READ_ROW_GAP = 50;  // below the Read button
constexpr int PANEL_GAP = 15;     // between the buttons and the panels
constexpr int WINDOW_WIDTH = 600;
constexpr int WINDOW_HEIGHT = 450;

// Qt reads *.* as "a name with a dot"; here it keeps its meaning of every file, also the ones
// saved without an extension.
void KeepEveryFile(QFileDialog& dialog, const QString& filter) {
    if (filter != QLatin1String(EVERY_FILE_FILTER)) return;
    if (auto* model = dialog.findChild<QFileSystemModel*>()) model->setNameFilters({"*"});
}

// Load's or Save's dialog: the first filter chosen at every opening, the path chosen last
// proposed. Qt's own dialog, so that it looks and answers the same under every desktop; it checks
// that a file to load exists and asks before one is replaced.
QString ChooseFile(QWidget* owner, const char* title, bool save, const QString& proposed) {
    QFileDialog dialog(owner, QString::fromLatin1(title));
    dialog.setObjectName(save ? "saveDialog" : "loadDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters({EVERY_FILE_FILTER, JEDEC_FILTER});
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& filter) { KeepEveryFile(dialog, filter); });
    dialog.selectNameFilter(EVERY_FILE_FILTER);
    KeepEveryFile(dialog, EVERY_FILE_FILTER);
    if (!proposed.isEmpty()) dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

void ShowFileError(QWidget* owner, const std::string& text) {
    QMessageBox box(QMessageBox::Critical, FILE_ERROR_CAPTION, QString::fromStdString(text),
                    QMessageBox::Ok, owner);
    box.exec();
}

// "Error <what> <path>: <the system's words for the error>." with the whole path.
std::string FileError(const char* what, int error, const std::string& path) {
    return std::string("Error ") + what + " " + path + ": " + ErrorText(error) + ".";
}

}  // namespace

MainWindow::MainWindow(ProgramState& state, QWidget* parent) : QMainWindow(parent), state_(state) {
    setObjectName("mainWindow");
    // Formed before the program's path is split, so it always names the built-in program name.
    setWindowTitle(QString::fromStdString(state_.paths.programName + "--" + versionText));
    CreateActions();
    CreateButtons();
    resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    move(20, 20);
}

MainWindow::~MainWindow() {
    Shutdown();
}

QAction* MainWindow::Action(const char* name) const {
    return findChild<QAction*>(QString::fromLatin1(name));
}

void MainWindow::CreateActions() {
    auto add = [this](QWidget* menu, const char* text, const char* name, auto slot) {
        auto* action = new QAction(QString::fromLatin1(text), this);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
        menu->addAction(action);
        return action;
    };
    QMenu* file = menuBar()->addMenu("&File");
    add(file, "&Load JEDEC File", "load", &MainWindow::Load);
    add(file, "&Save JEDEC File", "save", &MainWindow::Save);
    file->addSeparator();
    add(file, "&Exit", "exit", &QWidget::close);
    add(menuBar()->addMenu("&Edit"), "&Edit", "edit", &MainWindow::Edit);
    add(menuBar()->addMenu("&Device"), "&Device", "device", &MainWindow::ChooseDevice);

    // The operations, each with its plain letter in either case as its key.
    QMenu* operations = menuBar()->addMenu("&Operation");
    struct OperationItem {
        const char* text;
        const char* name;
        Operation operation;
        const char* key;
    };
    const OperationItem items[] = {
        {"&Read", "read", Operation::Read, "R"},
        {"&Blank", "blank", Operation::Blank, "B"},
        {"&Program", "program", Operation::Program, "P"},
        {"&Verify", "verify", Operation::Verify, "V"},
        {"&Auto(B+P+V)", "auto", Operation::Auto, "A"},
    };
    for (const OperationItem& item : items) {
        if (item.operation == Operation::Auto) operations->addSeparator();
        auto* action = new QAction(QString::fromLatin1(item.text), this);
        action->setObjectName(QString::fromLatin1(item.name));
        const QString key = QString::fromLatin1(item.key);
        action->setShortcuts({QKeySequence(key), QKeySequence("Shift+" + key)});
        connect(action, &QAction::triggered, this,
                [this, operation = item.operation] { RunOperation(operation); });
        operations->addAction(action);
        addAction(action);  // its keys act wherever the main window is active
    }
    // On the menu bar itself.
    add(menuBar(), "&Setup", "setup", &MainWindow::SetUpPort);
    add(menuBar(), "&About", "about", &MainWindow::ShowAbout);
}

// The five buttons in two columns on the left, the panels on their right, all kept at their
// place when the window grows.
void MainWindow::CreateButtons() {
    auto* client = new QWidget(this);
    client->setObjectName("client");
    // The client area is white, as the program's windows have always been.
    client->setAutoFillBackground(true);
    QPalette white = client->palette();
    white.setColor(QPalette::Window, Qt::white);
    client->setPalette(white);
    auto* grid = new QGridLayout(client);
    grid->setContentsMargins(LEFT_MARGIN, TOP_MARGIN, LEFT_MARGIN, TOP_MARGIN);
    grid->setHorizontalSpacing(COLUMN_GAP);
    grid->setVerticalSpacing(ROW_GAP);
    grid->setRowMinimumHeight(1, READ_ROW_GAP - ROW_GAP * 2);
    QStringList menuMnemonics;
    for (QAction* action : menuBar()->actions())
        menuMnemonics << QKeySequence::mnemonic(action->text()).toString();
    for (const ButtonPlace& place : buttonPlaces) {
        auto* button = new QPushButton(QString::fromLatin1(place.text), client);
        button->setObjectName(QString::fromLatin1(place.action) + "Button");
        button->setAccessibleName(QString(place.text).remove('&'));
        button->setMinimumSize(BUTTON_WIDTH, BUTTON_HEIGHT);
        button->setAutoDefault(false);
        // Alt and the letter belongs to the menu bar where both have it (Auto, About): the
        // button keeps its plain letter (A) and the underline.
        if (menuMnemonics.contains(button->shortcut().toString()))
            button->setShortcut(QKeySequence());
        QAction* action = Action(place.action);
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        grid->addWidget(button, place.row, place.column);
    }
    auto* panels = new QVBoxLayout;
    panels->setSpacing(1);
    devicePanel_ = new DevicePanel(state_, client);
    checksumPanel_ = new ChecksumPanel(state_, client);
    panels->addWidget(devicePanel_);
    panels->addWidget(checksumPanel_);
    panels->addStretch();
    // The panels appear once the link is up (or the user chose to go on without it).
    devicePanel_->hide();
    checksumPanel_->hide();
    grid->addLayout(panels, 0, 2, 5, 1);
    grid->setColumnMinimumWidth(2, 0);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(3, 1);
    grid->addItem(new QSpacerItem(PANEL_GAP - COLUMN_GAP, 0), 0, 2);
    setCentralWidget(client);
}

// ---- Start-up and shutdown

bool MainWindow::Start() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    state_.paths =
        FindProgramPaths(state_.modulePath.empty() ? GetModuleFileName() : state_.modulePath);
    state_.LoadPortDevices();
    state_.ports = ProbePorts(state_.portDevices);
    state_.settingsFiles = LocateSettingsFiles(state_.paths.programDirectory);
    state_.keptPort =
        LoadSettings(state_.settingsFiles, state_.ports, state_.linkSettings, state_.selection);
    LinkSettings& link = state_.linkSettings;
    // A port that stands in for the one in the settings: why the kept one could not be used.
    if (state_.StandsIn()) {
        const std::string& device = state_.portDevices[static_cast<size_t>(state_.keptPort)].path;
        state_.keptPortTrouble = OpenFailureText(DiagnoseDevice(device));
        std::fprintf(stderr, "ktprog: %s: %s\n", state_.PortWithDevice(state_.keptPort).c_str(),
                     state_.keptPortTrouble.c_str());
    }
    link.activeBaudRate = baudRates[link.baudIndex];

    if (!AllocateBuffers(state_.map, state_.memory)) {
        QApplication::restoreOverrideCursor();
        QMessageBox box(QMessageBox::Question, STATUS_CAPTION, MEMORY_TEXT, QMessageBox::Ok, this);
        box.exec();
        Shutdown();
        return false;
    }

    // Visible before the link is brought up, so that the user sees it during the exchange.
    show();
    QApplication::processEvents();

    const std::string& device = state_.portDevices[static_cast<size_t>(link.portIndex)].path;
    const ConnectResult up = OpenSession(state_.link, device, link);
    QApplication::restoreOverrideCursor();
    if (!up.Up()) {
        // The question keeps its words; why it came is the link's own sentence, in the box and
        // on the standard error.
        const std::string why =
            ConnectFailureText(up, state_.link, state_.PortWithDevice(link.portIndex));
        std::fprintf(stderr, "ktprog: %s\n", why.c_str());
        QMessageBox box(QMessageBox::Question, STATUS_CAPTION, IDENTIFICATION_TEXT,
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        box.setInformativeText(QString::fromStdString(why));
        const int answer = box.exec();
        ClosePort(state_.link);
        if (answer != QMessageBox::Ok) {
            Shutdown();
            hide();
            return false;
        }
    }

    devicePanel_->ShowDevice();
    devicePanel_->ShowPort();
    devicePanel_->show();
    checksumPanel_->show();
    setFocus();

    ClearBuffers(state_.map);
    SetGeometry(state_.map, state_.selection);
    state_.UpdateChecksum();
    // A file given on the command line (a double click in the file manager) is loaded as
    // File > Load would; its boxes show over the main window.
    if (!state_.startFile.empty()) LoadMapFile(QString::fromStdString(state_.startFile));
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    Shutdown();
    event->accept();
}

// The settings written (the port kept is the user's: one that only stood in for it is not), the
// programmer told that the program ends, the port closed with its line settings given back.
void MainWindow::Shutdown() {
    if (ended_) return;
    ended_ = true;
    delete editor_;  // it shows the checksum of the map it leaves
    LinkSettings kept = state_.linkSettings;
    kept.portIndex = state_.keptPort;
    int error = 0;
    if (!SaveSettings(state_.settingsFiles, kept, state_.selection, &error))
        std::fprintf(stderr, "ktprog: the settings were not written to %s: %s\n",
                     state_.settingsFiles.write.c_str(), ErrorText(error).c_str());
    EndSession(state_.link);
}

// ---- File > Load and Save

bool MainWindow::ReadJedecFile(const QString& path) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string file = path.toStdString();
    const JedecReadResult result = LoadJedecFile(file, state_.map);
    QApplication::restoreOverrideCursor();
    switch (result.status) {
        case JedecReadStatus::Loaded:
            return true;
        case JedecReadStatus::NotOpened:
            ShowFileError(this, FileError("opening", result.error, file));
            return false;
        case JedecReadStatus::ReadFailed:
            // The map is kept as it was: a file read in part is not loaded.
            ShowFileError(this, FileError("reading", result.error, file));
            return false;
    }
    return false;
}

bool MainWindow::WriteJedecFile(const QString& path) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string file = path.toStdString();
    const JedecWriteResult result =
        SaveJedecFile(file, state_.map, state_.selection.SelectedDeviceType());
    QApplication::restoreOverrideCursor();
    switch (result.status) {
        case JedecWriteStatus::Written:
            return true;
        case JedecWriteStatus::NotCreated:
            ShowFileError(this, "Error filename specified.\n\n" + file + ": " +
                                    ErrorText(result.error) + ".");
            return false;
        case JedecWriteStatus::NotWritten:
            // The file that was there is untouched.
            ShowFileError(this, FileError("writing", result.error, file));
            return false;
    }
    return false;
}

// A map loaded from a file that is no whole fuse map for the type in force is loaded all the
// same, but the user is told of every finding the command line would refuse the file for or warn
// of on its way to a chip; those that refuse it are kept for Program to ask about. The gate
// decides which is which, for both faces.
void MainWindow::WarnOfMapForChip(const std::string& path) {
    state_.mapRefusals.clear();
    const DeviceType& type = state_.selection.SelectedDeviceType();
    MapCheck check;
    if (CheckFileForChip(path, type, check) != 0) return;
    std::string text;
    for (MapFinding finding : FindingsFor(check, MapUse::Chip, FindingEffect::Warn))
        text += FindingText(finding, check, path, type) + ".\n\n";
    for (MapFinding finding : FindingsFor(check, MapUse::Chip, FindingEffect::Refuse))
        state_.mapRefusals.push_back(FindingText(finding, check, path, type));
    if (text.empty()) return;
    QMessageBox box(
        QMessageBox::Warning, "Warning",
        QString::fromStdString(text + "The map is loaded; check it before it goes to a chip."),
        QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::LoadMapFile(const QString& path) {
    state_.fileName = path;  // the next Load or Save proposes it
    const bool loaded = ReadJedecFile(path);
    state_.ForgetComparison();
    state_.UpdateChecksum();
    setWindowTitle(QString::fromStdString(state_.paths.programName + "--") + path);
    if (loaded) WarnOfMapForChip(path.toStdString());
}

void MainWindow::Load() {
    const QString path = ChooseFile(this, "Load  JEDEC  File", false, state_.fileName);
    if (!path.isEmpty()) LoadMapFile(path);
}

void MainWindow::Save() {
    const QString path = ChooseFile(this, "Save  JEDEC  File", true, state_.fileName);
    if (path.isEmpty()) return;
    state_.fileName = path;
    WriteJedecFile(path);
}

// ---- The other commands

// One editor at a time: the open one comes to the front with the keyboard focus. It lies over the
// main window's client area, buttons and panels included.
void MainWindow::Edit() {
    if (editor_ && !editor_->isVisible()) delete editor_;  // closed, not yet gone
    if (editor_) {
        editor_->show();
        editor_->raise();
        editor_->activateWindow();
        return;
    }
    editor_ = new EditorWindow(state_, this);
    const QWidget* client = centralWidget();
    editor_->setGeometry(QRect(client->mapToGlobal(QPoint(0, 0)), client->size()));
    editor_->show();
    editor_->activateWindow();
}

void MainWindow::ChooseDevice() {
    DeviceDialog dialog(state_, this);
    dialog.exec();
}

void MainWindow::SetUpPort() {
    PortDialog dialog(state_, this);
    dialog.exec();
}

void MainWindow::ShowAbout() {
    AboutBox box(state_, this);
    box.exec();
}

void MainWindow::RunOperation(Operation operation) {
    OperationDialog dialog(state_, operation, this);
    dialog.exec();
}

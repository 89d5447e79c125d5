#include "desktop/editor/editor_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "catalogue/fuse_map.h"
#include "desktop/editor/fuse_view.h"
#include "desktop/state/program_state.h"

EditorWindow::EditorWindow(ProgramState& state, QWidget* parent)
    : QMainWindow(parent, Qt::Window), state_(state), view_(new FuseView(state, this)) {
    setWindowTitle("Editor");
    setObjectName("editor");
    setAttribute(Qt::WA_DeleteOnClose);
    setCentralWidget(view_);
    // Three commands directly on the bar.
    QAction* fill = menuBar()->addAction("&Fill");
    QAction* calcSum = menuBar()->addAction("&CalcSum");
    QAction* exit = menuBar()->addAction("E&xit");
    fill->setObjectName("fill");
    calcSum->setObjectName("calcSum");
    exit->setObjectName("exit");
    connect(fill, &QAction::triggered, this, &EditorWindow::Fill);
    connect(calcSum, &QAction::triggered, this, &EditorWindow::CalcSum);
    connect(exit, &QAction::triggered, this, &EditorWindow::Exit);
    connect(view_, &FuseView::exitRequested, this, &EditorWindow::Exit);
    const EditorPosition& kept = state_.editorPosition;
    view_->SetPosition(kept.topRow, kept.caretRow, kept.caretColumn);
    view_->setFocus();
}

// The checksum is computed (which forces the fixed fuses back) and shown, however the window
// closes: Exit, the title bar, or the main window's end.
EditorWindow::~EditorWindow() {
    ShowChecksum();
}

void EditorWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    ShowChecksum();
}

void EditorWindow::ShowChecksum() {
    if (checksumShown_) return;
    checksumShown_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    state_.UpdateChecksum();
    QApplication::restoreOverrideCursor();
}

void EditorWindow::Fill() {
    if (!state_.map.FuseBuffer) return;
    FillDialog dialog(state_, this);
    dialog.exec();
    view_->viewport()->update();
}

// Computing the checksum forces the type's fixed fuses back into the map first; the cells show
// them at the view's next repaint. The Checksum panel keeps its value.
void EditorWindow::CalcSum() {
    if (!state_.map.FuseBuffer) return;
    state_.map.checksum = ComputeChecksum(state_.map);
    QMessageBox box(QMessageBox::Question, "Check Sum",
                    QString::fromStdString(
                        "CheckSum = " + ChecksumText(static_cast<uint16_t>(state_.map.checksum))),
                    QMessageBox::Ok, this);
    box.exec();
}

void EditorWindow::Exit() {
    state_.editorPosition = {view_->TopRow(), view_->CaretRow(), view_->CaretColumn()};
    close();
}

FillDialog::FillDialog(ProgramState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setWindowTitle("FILL");
    auto* group = new QGroupBox("Buffer", this);
    auto* fillZero = new QRadioButton("Fill 0", group);
    fillOne_ = new QRadioButton("Fill 1", group);
    fillZero->setObjectName("fill0");
    fillOne_->setObjectName("fill1");
    fillOne_->setChecked(true);
    auto* choices = new QVBoxLayout(group);
    choices->addWidget(fillZero);
    choices->addWidget(fillOne_);
    // Neither button is a default button.
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    ok->setObjectName("ok");
    cancel->setObjectName("cancel");
    for (QPushButton* button : {ok, cancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &FillDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Every fuse of the map becomes the one chosen, '.' cells and fixed fuses included; the bytes past
// the map's fuses keep theirs. The map is the file's no more.
void FillDialog::accept() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FuseMap& map = state_.map;
    const int total = std::clamp<int>(map.fuseGeometry.totalFuses, 0, BUFFER_SIZE);
    std::fill_n(map.FuseBuffer.data(), total, fillOne_->isChecked() ? FUSE_1 : FUSE_0);
    state_.ForgetComparison();
    state_.ForgetMapRefusals();
    state_.MapChanged();
    QApplication::restoreOverrideCursor();
    QDialog::accept();
}

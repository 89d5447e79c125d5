// A fresh desktop program for each test, offscreen: the program's state and its main window, the
// program "installed" in a private directory (its settings file lands there), COM1..COM4 pointing
// at nothing until a test points one at a simulator. Every message box and file dialog that shows
// is recorded and answered (from what the test queued, else a box with OK, or its first button
// where it has no OK, and a file dialog with Cancel), and a test acts inside a modal dialog once it
// is shown.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "desktop/main_window/main_window.h"
#include "desktop/state/program_state.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

// A message box as the user saw it, and the button that answered it.
struct BoxRecord {
    std::string text;
    std::string informative;
    std::string caption;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton answer;
};

// A file dialog as the user saw it.
struct FileDialogRecord {
    std::string title;
    QStringList filters;
    QString selectedFilter;
    QString proposed;  // the file name it proposed
    bool save;
};

// Watches every window the program shows: answers message boxes and file dialogs.
class Answerer : public QObject {
  public:
    Answerer() { qApp->installEventFilter(this); }
    ~Answerer() override { qApp->removeEventFilter(this); }

    std::deque<QMessageBox::StandardButton> boxAnswers;
    std::deque<std::optional<QString>> fileAnswers;  // nullopt: Cancel
    std::vector<BoxRecord> boxes;
    std::vector<FileDialogRecord> fileDialogs;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        if (auto* box = qobject_cast<QMessageBox*>(object)) Answer(box);
        if (auto* dialog = qobject_cast<QFileDialog*>(object)) Answer(dialog);
        return false;
    }

  private:
    void Answer(QMessageBox* box) {
        BoxRecord record{box->text().toStdString(),
                         box->informativeText().toStdString(),
                         box->windowTitle().toStdString(),
                         box->icon(),
                         box->standardButtons(),
                         box->defaultButton() ? box->standardButton(box->defaultButton())
                                              : QMessageBox::NoButton,
                         QMessageBox::NoButton};
        if (!boxAnswers.empty()) {
            record.answer = boxAnswers.front();
            boxAnswers.pop_front();
        } else {
            record.answer = (box->standardButtons() & QMessageBox::Ok) || box->buttons().isEmpty()
                                ? QMessageBox::Ok
                                : box->standardButton(box->buttons().first());
        }
        boxes.push_back(record);
        QPointer<QMessageBox> shown(box);
        const QMessageBox::StandardButton answer = record.answer;
        QTimer::singleShot(0, box, [shown, answer] {
            if (!shown) return;
            if (QAbstractButton* button = shown->button(answer))
                button->click();
            else
                shown->reject();
        });
    }
    void Answer(QFileDialog* dialog) {
        fileDialogs.push_back({dialog->windowTitle().toStdString(), dialog->nameFilters(),
                               dialog->selectedNameFilter(), dialog->selectedFiles().value(0),
                               dialog->acceptMode() == QFileDialog::AcceptSave});
        std::optional<QString> answer;
        if (!fileAnswers.empty()) {
            answer = fileAnswers.front();
            fileAnswers.pop_front();
        }
        QPointer<QFileDialog> shown(dialog);
        QTimer::singleShot(0, dialog, [shown, answer] {
            if (!shown) return;
            if (!answer) {
                shown->reject();
                return;
            }
            shown->selectFile(*answer);
            static_cast<QDialog*>(shown.data())->accept();  // as its Open or Save button does
        });
    }
};

// Runs `action` on the next modal dialog of type Dialog once it is shown, from its own loop.
template <class Dialog>
void WhenShown(std::function<void(Dialog*)> action) {
    auto* poll = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, waited, action] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            if ((*waited += 10) > EXPECTED_MS) {
                poll->deleteLater();
                ADD_FAILURE() << "no dialog was shown";
            }
            return;
        }
        poll->stop();
        poll->deleteLater();
        action(dialog);
    });
    poll->start(10);
}

// Runs the event loop until `done` holds, for at most `ms` milliseconds.
inline bool Within(int ms, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}

template <class Widget>
Widget* Child(const QObject* parent, const char* name) {
    auto* child = parent->findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

class DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state = std::make_unique<ProgramState>(memory);
        state->modulePath = directory.File("KT_FTG1.EXE");
        for (int port = 1; port <= portCount; ++port)
            PointPort(port, directory.File("no-port-" + std::to_string(port)));
    }

    void TearDown() override {
        window.reset();  // the shutdown runs
        state.reset();   // the port closes
    }

    // COM<port> leads to `path` for the rest of the test.
    void PointPort(int port, const std::string& path) {
        std::optional<ScopedEnv>& variable = ports[port - 1];
        variable.reset();
        variable.emplace("KTPROG_COM" + std::to_string(port), path);
    }
    void Connect(int port, const SimProcess& sim) { PointPort(port, sim.LinkPath()); }

    // The main window made and started.
    bool Start() {
        window = std::make_unique<MainWindow>(*state);
        return window->Start();
    }
    // Start-up without a programmer: the question answered with OK.
    void StartWithoutProgrammer() {
        answers.boxAnswers.push_back(QMessageBox::Ok);
        ASSERT_TRUE(Start());
    }
    // The simulator with `options` on COM2, and start-up; the bring-up's last byte has reached it.
    void StartWithSim(std::vector<std::string> options = {"--chip", "blank"}) {
        ASSERT_TRUE(sim.Start(options)) << sim.Error();
        Connect(2, sim);
        ASSERT_TRUE(Start());
        ASSERT_TRUE(sim.WaitForLogLine("esc")) << sim.Log();
        ASSERT_TRUE(answers.boxes.empty()) << answers.boxes[0].text;
    }

    std::string SettingsFile() const { return directory.File("KT_FTG1.DAT"); }
    std::string WriteFile(const std::string& name, const std::string& content) const {
        return directory.Write(name, content);
    }
    // What a panel field shows.
    std::string Shown(const char* field) const {
        return Child<QLabel>(window.get(), field)->text().toStdString();
    }
    void Trigger(const char* action) { window->Action(action)->trigger(); }

    std::pmr::memory_resource* memory = std::pmr::get_default_resource();
    TempDir directory;
    // The user's own files (the port bindings) are the test's.
    ScopedEnv configHome{"XDG_CONFIG_HOME", directory.File("config")};
    std::optional<ScopedEnv> ports[portCount];
    Answerer answers;
    SimProcess sim;
    std::unique_ptr<ProgramState> state;
    std::unique_ptr<MainWindow> window;
};

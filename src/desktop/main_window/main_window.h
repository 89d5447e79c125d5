// The main window: the menus (File, Edit, Device, Operation, Setup, About) as actions with their
// mnemonics, the keys R, B, P, V and A (either case) for the operations, the five operation
// buttons, and the Device and Checksum panels. Start brings the program up (the settings, the
// fuse map's buffers, the window shown, the programmer's link, the question when no programmer
// answers); closing the window in any way ends it (the settings written, the programmer told, the
// port closed).
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <string>

class ChecksumPanel;
class DevicePanel;
#include "desktop/editor/editor_window.h"
class ProgramState;
class QAction;
enum class Operation;

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit MainWindow(ProgramState& state, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up after the window is made; false when the program is to end (the user chose
    // to quit, or the fuse map's memory could not be had): the shutdown has run then.
    bool Start();
    // Loads the JEDEC file at `path` as File > Load does once a file is chosen: its boxes when
    // it cannot be read or is no whole map for the type, the checksum and the title.
    void LoadMapFile(const QString& path);
    EditorWindow* Editor() const { return editor_; }
    QAction* Action(const char* name) const;

  public slots:
    void Load();
    void Save();
    void Edit();
    void ChooseDevice();
    void SetUpPort();
    void ShowAbout();
    void RunOperation(Operation operation);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateActions();
    void CreateButtons();
    void Shutdown();
    void WarnOfMapForChip(const std::string& path);
    bool ReadJedecFile(const QString& path);
    bool WriteJedecFile(const QString& path);

    ProgramState& state_;
    DevicePanel* devicePanel_ = nullptr;
    ChecksumPanel* checksumPanel_ = nullptr;
    QPointer<EditorWindow> editor_;
    bool ended_ = false;
};

// The fuse editor window "Editor": the fuse view, and a menu bar of three commands. Fill sets every
// fuse of the map to '1' or '0' through the FILL dialog; CalcSum computes the fuse checksum (which
// forces the type's fixed fuses back) and shows it in a box, not in the Checksum panel; Exit (also
// Escape) keeps the editor's position for the next opening and closes the window. However the
// window closes, the checksum is computed and shown in the Checksum panel.
#pragma once

#include <QDialog>
#include <QMainWindow>

class FuseView;
class ProgramState;

class EditorWindow : public QMainWindow {
    Q_OBJECT

  public:
    EditorWindow(ProgramState& state, QWidget* parent = nullptr);
    ~EditorWindow() override;

    FuseView* View() const { return view_; }

  public slots:
    void Fill();
    void CalcSum();
    void Exit();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void ShowChecksum();

    ProgramState& state_;
    FuseView* view_;
    bool checksumShown_ = false;
};

// The FILL dialog: "Fill 0" above "Fill 1" in the group box "Buffer", "Fill 1" chosen at every
// opening; OK fills every fuse of the map, the fixed fuses and '.' cells included.
class FillDialog : public QDialog {
    Q_OBJECT

  public:
    FillDialog(ProgramState& state, QWidget* parent = nullptr);

  public slots:
    void accept() override;

  private:
    ProgramState& state_;
    class QRadioButton* fillOne_;
};

// The port setup dialog "I/O Base address": the present ports and the rates in two drop-down
// lists, and whether the programmer answers, with why not as the command line says it. Each OK
// reopens the chosen port, finds the programmer at the rate it was last switched to and switches
// it to the chosen one; the dialog stays open until Cancel.
#pragma once

#include <QDialog>
#include <cstdint>

struct ConnectResult;
class ProgramState;
class QComboBox;
class QLabel;

class PortDialog : public QDialog {
    Q_OBJECT

  public:
    PortDialog(ProgramState& state, QWidget* parent = nullptr);

  public slots:
    // OK: the choice takes effect and the dialog stays open.
    void accept() override;

  private:
    void ShowStatus(const ConnectResult& result);
    void ShowChosenDevice();

    ProgramState& state_;
    QComboBox* ports_;
    QComboBox* rates_;
    QLabel* status_;
    QLabel* why_;
};

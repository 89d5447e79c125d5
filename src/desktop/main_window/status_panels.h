// The two panels right of the operation buttons. The Device panel shows the selected manufacturer,
// type and adaptor, the port and the rate in force, and, while another port stands in for the one
// the settings keep, that port and why it could not be used; the Checksum panel shows the
// checksum of the working map as four hexadecimal digits. They follow the program's state.
#pragma once

#include <QGroupBox>

class ProgramState;
class QLabel;

class DevicePanel : public QGroupBox {
    Q_OBJECT

  public:
    DevicePanel(ProgramState& state, QWidget* parent = nullptr);

  public slots:
    void ShowDevice();
    void ShowPort();

  private:
    ProgramState& state_;
    QLabel* manufacturer_;
    QLabel* type_;
    QLabel* adaptor_;
    QLabel* port_;
    QLabel* rate_;
    QLabel* keptCaption_;
    QLabel* kept_;
};

class ChecksumPanel : public QGroupBox {
    Q_OBJECT

  public:
    ChecksumPanel(ProgramState& state, QWidget* parent = nullptr);

  public slots:
    void ShowChecksum();

  private:
    ProgramState& state_;
    QLabel* checksum_;
};

// The device selection dialog "Mfr./Type  Select": the manufacturer and type lists, the choice
// made in them shown above, and OK, which makes a different choice the program's device type with
// a blank map of its own. A double click on a type is OK; Cancel keeps everything.
#pragma once

#include <QDialog>
#include <cstdint>

class ProgramState;
class QLabel;
class QListWidget;

class DeviceDialog : public QDialog {
    Q_OBJECT

  public:
    DeviceDialog(ProgramState& state, QWidget* parent = nullptr);

  public slots:
    void accept() override;

  private:
    void ShowTypes(int16_t manufacturer);
    void ManufacturerChanged();
    void TypeChanged();
    int16_t Current(const QListWidget* list, int16_t kept, int count) const;

    ProgramState& state_;
    QLabel* manufacturerName_;
    QLabel* typeName_;
    QListWidget* manufacturers_;
    QListWidget* types_;
    // The choice made in the lists, the program's only at OK.
    int16_t manufacturer_ = 0;
    int16_t type_ = 0;
};

// The About box: the model line, the program's file name and version, and the driver version the
// programmer is asked for each time the box opens (V0.00 when no version comes).
#pragma once

#include <QDialog>

class ProgramState;

class AboutBox : public QDialog {
    Q_OBJECT

  public:
    AboutBox(ProgramState& state, QWidget* parent = nullptr);
};

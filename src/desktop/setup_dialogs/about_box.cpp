/*
 * Asks the programmer for its driver version, then stacks three centred text lines over an OK
 * button. The query runs in the constructor, so the version is settled before the box can be shown
 * and does not change while it is open.
 */
#include "desktop/setup_dialogs/about_box.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdint>
#include <cstdio>

#include "desktop/state/program_state.h"
#include "link/protocol.h"

namespace {

QLabel* Line(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setAccessibleName(text);
    return label;
}

}  // namespace

AboutBox::AboutBox(ProgramState& state, QWidget* parent) : QDialog(parent) {
    setWindowTitle("About");
    // Bytes that never come read as 0: no programmer shows V0.00.
    uint8_t major = 0;
    uint8_t minor = 0;
    QueryDriverVersion(state.link, major, minor);
    // The longest text two bytes can give, "Driver version : V255.255", takes 25 characters and
    // the terminator, so 40 is enough. A major of 2 and a minor of 5 read V2.05.
    char version[40];
    std::snprintf(version, sizeof version, "Driver version : V%d.%02d", major, minor);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(layout->spacing() * 2);
    layout->addWidget(Line(QString::fromLatin1(modelText), "model", this));
    layout->addWidget(Line(QString::fromStdString(state.paths.programName + " " + shortVersionText),
                           "program", this));
    layout->addWidget(Line(QString::fromLatin1(version), "driver", this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    buttons->setCenterButtons(true);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // This has to follow the creation of the labels, because findChildren sees only children that
    // exist already.
    for (QLabel* line : findChildren<QLabel*>())
        line->setMinimumWidth(line->fontMetrics().horizontalAdvance(QString(30, 'x')));
}

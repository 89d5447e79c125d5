#include "desktop/setup_dialogs/port_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "desktop/state/program_state.h"
#include "operations/session.h"

namespace {

const char* const EXIST_TEXT = "EXIST";
const char* const NOT_EXIST_TEXT = "NOT EXIST";

QLabel* Text(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

PortDialog::PortDialog(ProgramState& state, QWidget* parent)
    : QDialog(parent),
      state_(state),
      ports_(new QComboBox(this)),
      rates_(new QComboBox(this)),
      status_(Text("NOT Exist", this)),
      why_(Text("", this)) {
    setWindowTitle("I/O Base address");
    ports_->setObjectName("ports");
    rates_->setObjectName("rates");
    status_->setObjectName("status");
    why_->setObjectName("why");
    ports_->setAccessibleName("COM");
    rates_->setAccessibleName("Baudrate");
    status_->setAccessibleName("Programmer status");
    why_->setAccessibleName("Why the programmer was not found");
    why_->setWordWrap(true);
    why_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    why_->setVisible(false);

    // A port bound (or a variable set) since start-up counts from here on.
    state_.LoadPortDevices();
    const LinkSettings& link = state_.linkSettings;
    char text[32];
    for (int16_t i = 0; i < portCount; ++i) {
        if (state_.ports.portPresent[i] != 1) continue;
        std::snprintf(text, sizeof text, "COM %d (%X)", i + 1, portBase[i]);
        ports_->addItem(QString::fromLatin1(text), QVariant(static_cast<int>(i)));
        ports_->setItemData(ports_->count() - 1, QString::fromStdString(state_.PortDeviceText(i)),
                            Qt::ToolTipRole);
        if (i == link.portIndex) ports_->setCurrentIndex(ports_->count() - 1);
    }
    for (int32_t rate : baudRates) rates_->addItem(QString::number(rate));
    rates_->setCurrentIndex(link.baudIndex);
    ShowChosenDevice();
    connect(ports_, &QComboBox::currentIndexChanged, this, &PortDialog::ShowChosenDevice);

    auto* fields = new QVBoxLayout;
    QLabel* portCaption = Text("COM :", this);
    QLabel* rateCaption = Text("Baudrate :", this);
    portCaption->setBuddy(ports_);
    rateCaption->setBuddy(rates_);
    fields->addWidget(portCaption);
    fields->addWidget(ports_);
    fields->addWidget(rateCaption);
    fields->addWidget(rates_);

    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    ok->setObjectName("ok");
    cancel->setObjectName("cancel");
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &PortDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addLayout(fields);
    top->addWidget(buttons, 0, Qt::AlignTop);
    auto* statusRow = new QHBoxLayout;
    QLabel* statusCaption = Text("Programmer status :", this);
    statusCaption->setBuddy(status_);
    statusRow->addWidget(statusCaption);
    statusRow->addWidget(status_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(statusRow);
    layout->addWidget(why_);
    why_->setMinimumWidth(why_->fontMetrics().horizontalAdvance(QString(36, 'x')));

    // On the port that is open; the dialog opens none, so with none open this fails at once.
    ConnectResult result;
    if (state_.link.IsOpen()) {
        result = OpenSession(state_.link, state_.link.devicePath(), link);
    } else {
        result.fault = ConnectFault::NotOpened;
    }
    ShowStatus(result);
}

// "EXIST" or "NOT EXIST", and below it why not: the port that would not open (busy and by
// whom, no permission, no such device) or the programmer that did not answer.
void PortDialog::ShowStatus(const ConnectResult& result) {
    status_->setText(result.Up() ? EXIST_TEXT : NOT_EXIST_TEXT);
    status_->setAccessibleName(QString("Programmer status ") + status_->text());
    std::string why;
    // A port closed after an open that worked (the start-up's question) failed at nothing.
    const bool neverFailed =
        result.fault == ConnectFault::NotOpened && state_.link.openError() == 0;
    if (!result.Up() && !neverFailed)
        why = ConnectFailureText(result, state_.link,
                                 state_.PortWithDevice(state_.linkSettings.portIndex));
    why_->setText(QString::fromStdString(why));
    why_->setVisible(!why.empty());
}

// The port list's tip names the device of the entry shown.
void PortDialog::ShowChosenDevice() {
    const QVariant port = ports_->currentData();
    ports_->setToolTip(port.isValid() ? QString::fromStdString(state_.PortDeviceText(
                                            static_cast<int16_t>(port.toInt())))
                                      : QString());
}

// The chosen port is opened afresh, the programmer looked for at the rate it was last switched
// to and switched to the chosen one. No port listed (none was present at start-up):
// the port in force is tried again.
void PortDialog::accept() {
    LinkSettings& link = state_.linkSettings;
    ClosePort(state_.link);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int16_t previousRate = link.baudIndex;
    if (rates_->currentIndex() >= 0 && rates_->currentIndex() < baudCount)
        link.baudIndex = static_cast<int16_t>(rates_->currentIndex());
    if (const QVariant port = ports_->currentData(); port.isValid())
        link.portIndex = static_cast<int16_t>(port.toInt());
    link.activeBaudRate = baudRates[link.baudIndex];
    // The port chosen with OK is the user's: the settings file keeps it from now on.
    state_.keptPort = link.portIndex;
    state_.LoadPortDevices();
    const std::string& device = state_.portDevices[static_cast<size_t>(link.portIndex)].path;
    ShowStatus(OpenSessionFrom(state_.link, device, link, previousRate));
    state_.LinkChanged();
    ShowChosenDevice();
    QApplication::restoreOverrideCursor();
}

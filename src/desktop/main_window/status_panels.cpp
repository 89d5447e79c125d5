/*
 * Two group boxes that mirror the shared program state as read-only text. Each constructor builds
 * its labels, connects its slots to the state's change signals and then calls those slots once, so
 * the first display and later updates take the same path. The slots take no data from the signals:
 * they read the state afresh and overwrite the labels. Nothing here writes to the state, which is
 * held by reference and has to outlive the panels.
 */
#include "desktop/main_window/status_panels.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <cstdio>

#include "catalogue/fuse_map.h"
#include "desktop/state/program_state.h"

namespace {

// A value field: shown as it is (an '&' in a name included), read by a screen reader with its
// caption.
QLabel* Field(const char* name, QWidget* parent) {
    auto* field = new QLabel(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setTextFormat(Qt::PlainText);
    return field;
}

// The accessible name is built from the caption without its colon and with runs of spaces
// collapsed: "Type  :" and a value "X" give "Type X". It is set again with each new text, or a
// screen reader would go on reading the old value.
void Show(QLabel* field, const QLabel* caption, const QString& text) {
    field->setText(text);
    field->setAccessibleName(caption->text().remove(QLatin1Char(':')).simplified() + " " + text);
}

QLabel* Caption(const char* text, QWidget* parent) {
    auto* caption = new QLabel(QString::fromLatin1(text), parent);
    caption->setTextFormat(Qt::PlainText);
    return caption;
}

}  // namespace

DevicePanel::DevicePanel(ProgramState& state, QWidget* parent)
    : QGroupBox("Device", parent),
      state_(state),
      manufacturer_(Field("manufacturer", this)),
      type_(Field("type", this)),
      adaptor_(Field("adaptor", this)),
      port_(Field("port", this)),
      rate_(Field("rate", this)),
      keptCaption_(Caption("Kept port :", this)),
      kept_(Field("keptPort", this)) {
    setObjectName("devicePanel");
    setAccessibleName("Device");
    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignRight);
    // Captions and fields pair up by index, so a new row needs an entry at the same place in both
    // arrays.
    const char* captions[] = {"Mfr.  :", "Type  :", "Adaptor  :", "I/O Base addr. :", "Baudrate :"};
    QLabel* fields[] = {manufacturer_, type_, adaptor_, port_, rate_};
    for (size_t i = 0; i < std::size(fields); ++i) {
        QLabel* caption = Caption(captions[i], this);
        caption->setBuddy(fields[i]);
        form->addRow(caption, fields[i]);
    }
    keptCaption_->setBuddy(kept_);
    kept_->setWordWrap(true);
    kept_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(keptCaption_, kept_);
    // Wide enough for the longest type name.
    type_->setMinimumWidth(type_->fontMetrics().horizontalAdvance(QString(19, 'W')) * 2 / 3);
    // Relies on the minimum width set just above; a long reason then wraps instead of stretching
    // the panel.
    kept_->setMaximumWidth(type_->minimumWidth() * 2);
    connect(&state_, &ProgramState::deviceChanged, this, &DevicePanel::ShowDevice);
    connect(&state_, &ProgramState::linkChanged, this, &DevicePanel::ShowPort);
    // The signals report later changes only, so the first values are filled in here, after the
    // rows exist: both slots look up captions through the form.
    ShowDevice();
    ShowPort();
}

void DevicePanel::ShowDevice() {
    const Selection& selection = state_.selection;
    const DeviceType& type = selection.SelectedDeviceType();
    auto* form = static_cast<QFormLayout*>(layout());
    auto caption = [form](QLabel* field) {
        // The cast holds because each row's label was made by Caption().
        return static_cast<QLabel*>(form->labelForField(field));
    };
    Show(manufacturer_, caption(manufacturer_),
         QString::fromLatin1(selection.SelectedManufacturer().name));
    Show(type_, caption(type_), QString::fromLatin1(type.name));
    Show(adaptor_, caption(adaptor_), QString::fromLatin1(type.adaptorName));
}

// "COM%X(%X)" and "%ld"; the port's device in its tip; and while the port stands in for the one
// the settings keep, that one with its device and why it could not be used.
void DevicePanel::ShowPort() {
    const LinkSettings& link = state_.linkSettings;
    auto* form = static_cast<QFormLayout*>(layout());
    auto caption = [form](QLabel* field) {
        return static_cast<QLabel*>(form->labelForField(field));
    };
    char text[32];
    // The port number is the index plus one, in hexadecimal: index 0 with base 0x3F8 reads
    // "COM1(3F8)", index 9 starts "COMA". The index must lie within portBase.
    std::snprintf(text, sizeof text, "COM%X(%X)", link.portIndex + 1, portBase[link.portIndex]);
    Show(port_, caption(port_), QString::fromLatin1(text));
    port_->setToolTip(QString::fromStdString(state_.PortDeviceText(link.portIndex)));
    // The buffer can be used again because the port text has already been copied into a QString.
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(link.activeBaudRate));
    Show(rate_, caption(rate_), QString::fromLatin1(text));
    const bool standsIn = state_.StandsIn();
    std::string kept = state_.PortWithDevice(state_.keptPort);
    if (!state_.keptPortTrouble.empty()) kept += ": " + state_.keptPortTrouble;
    Show(kept_, keptCaption_, standsIn ? QString::fromStdString(kept) : QString());
    keptCaption_->setVisible(standsIn);
    kept_->setVisible(standsIn);
}

ChecksumPanel::ChecksumPanel(ProgramState& state, QWidget* parent)
    : QGroupBox("  Checksum ", parent), state_(state), checksum_(Field("checksum", this)) {
    setObjectName("checksumPanel");
    setAccessibleName("Checksum");
    auto* row = new QHBoxLayout(this);
    QLabel* caption = Caption("Buffer Checksum :", this);
    caption->setBuddy(checksum_);
    row->addWidget(caption);
    row->addWidget(checksum_, 1);
    connect(&state_, &ProgramState::checksumChanged, this, &ChecksumPanel::ShowChecksum);
    ShowChecksum();
}

void ChecksumPanel::ShowChecksum() {
    checksum_->setText(
        QString::fromStdString(ChecksumText(static_cast<uint16_t>(state_.map.checksum))));
    checksum_->setAccessibleName("Buffer Checksum " + checksum_->text());
}

/*
 * Lets the user browse manufacturers and their types in two lists without touching the program's
 * selection until OK. The lists' signals feed ManufacturerChanged and TypeChanged, which keep the
 * pending pair of indexes and the names shown above in step. A new manufacturer refills the type
 * list through ShowTypes, with that list's signals held back. Only accept hands the pair to the
 * program state, so leaving by Cancel needs nothing undone.
 */
#include "desktop/setup_dialogs/device_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/state/program_state.h"

namespace {

QLabel* Text(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // an '&' in a name is shown as it is
    return label;
}

}  // namespace

DeviceDialog::DeviceDialog(ProgramState& state, QWidget* parent)
    : QDialog(parent),
      state_(state),
      manufacturerName_(Text("", this)),
      typeName_(Text("", this)),
      manufacturers_(new QListWidget(this)),
      types_(new QListWidget(this)) {
    setWindowTitle("Mfr./Type  Select");
    manufacturerName_->setObjectName("manufacturerName");
    typeName_->setObjectName("typeName");
    manufacturers_->setObjectName("manufacturers");
    types_->setObjectName("types");
    manufacturers_->setAccessibleName("Mfr. List");
    types_->setAccessibleName("Type List");

    const Selection& selection = state_.selection;
    for (const Manufacturer& manufacturer : selection.catalogue->manufacturers)
        manufacturers_->addItem(QString::fromLatin1(manufacturer.name));
    manufacturer_ = selection.selectedManufacturer;
    type_ = selection.SelectedTypeIndex();
    // The rows are set before the signals are connected further down, so filling the lists does
    // not run the change handlers on a dialog still being built.
    manufacturers_->setCurrentRow(manufacturer_);
    ShowTypes(manufacturer_);
    manufacturerName_->setText(QString::fromLatin1(selection.SelectedManufacturer().name));
    typeName_->setText(QString::fromLatin1(selection.SelectedDeviceType().name));
    manufacturerName_->setAccessibleName("Mfr. " + manufacturerName_->text());
    typeName_->setAccessibleName("Type " + typeName_->text());

    connect(manufacturers_, &QListWidget::currentRowChanged, this,
            &DeviceDialog::ManufacturerChanged);
    connect(types_, &QListWidget::currentRowChanged, this, &DeviceDialog::TypeChanged);
    // Accept ignores the item the signal passes: it works from the pending indexes, which
    // TypeChanged has already moved to the row pressed.
    connect(types_, &QListWidget::itemDoubleClicked, this, &DeviceDialog::accept);

    auto* choice = new QGridLayout;
    QLabel* mfrCaption = Text("Mfr. :", this);
    QLabel* typeCaption = Text("Type :", this);
    mfrCaption->setBuddy(manufacturerName_);
    typeCaption->setBuddy(typeName_);
    choice->addWidget(mfrCaption, 0, 0);
    choice->addWidget(manufacturerName_, 0, 1);
    choice->addWidget(typeCaption, 1, 0);
    choice->addWidget(typeName_, 1, 1);
    choice->setColumnStretch(1, 1);

    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    ok->setObjectName("ok");
    cancel->setObjectName("cancel");
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &DeviceDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The inner layouts are made without a parent and pass to the outer one through addLayout,
    // which also places their widgets in the dialog.
    auto* top = new QHBoxLayout;
    top->addLayout(choice, 1);
    top->addWidget(buttons);

    auto* lists = new QGridLayout;
    QLabel* mfrList = Text("Mfr. List :", this);
    QLabel* typeList = Text("Type List :", this);
    mfrList->setBuddy(manufacturers_);
    typeList->setBuddy(types_);
    lists->addWidget(mfrList, 0, 0);
    lists->addWidget(typeList, 0, 1);
    lists->addWidget(manufacturers_, 1, 0);
    lists->addWidget(types_, 1, 1);
    lists->setColumnStretch(0, 57);
    lists->setColumnStretch(1, 94);
    // Room for seven lines of text at the list's own font, so the height follows the user's font
    // size.
    const int rows = types_->fontMetrics().height() * 7;
    manufacturers_->setMinimumHeight(rows);
    types_->setMinimumWidth(types_->fontMetrics().horizontalAdvance(QString(20, 'x')));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(lists);
    // The list of types takes the keyboard first: the arrows choose a type, Enter is OK.
    manufacturers_->setFocus();
}

void DeviceDialog::ShowTypes(int16_t manufacturer) {
    // Without the blocker, clear() would run TypeChanged while manufacturer_ is already the new
    // one and type_ still belongs to the old. With type_ at 8 and a new maker of three types, that
    // would index past the end of its types.
    const QSignalBlocker quiet(types_);
    types_->clear();
    const Manufacturer& maker = state_.selection.catalogue->manufacturers[manufacturer];
    for (const DeviceType& type : maker.types) types_->addItem(QString::fromLatin1(type.name));
    // The selection remembers one type for each manufacturer, so a maker's list opens on its own
    // remembered row rather than on the first.
    types_->setCurrentRow(state_.selection.selectedType[manufacturer]);
}

// The list's current row; `kept` when none is current, so that no index outside the catalogue
// is ever taken.
int16_t DeviceDialog::Current(const QListWidget* list, int16_t kept, int count) const {
    // Qt gives -1 when no row is current. With a count of 5, row 4 is taken, while -1 gives back
    // the index held before.
    const int row = list->currentRow();
    return row >= 0 && row < count ? static_cast<int16_t>(row) : kept;
}

void DeviceDialog::ManufacturerChanged() {
    manufacturer_ =
        Current(manufacturers_, manufacturer_, state_.selection.catalogue->ManufacturerCount());
    ShowTypes(manufacturer_);
    // Set by hand because ShowTypes kept the type list silent; this is the same remembered index
    // it made current there, so the list and type_ agree.
    type_ = state_.selection.selectedType[manufacturer_];
    const Manufacturer& maker = state_.selection.catalogue->manufacturers[manufacturer_];
    manufacturerName_->setText(QString::fromLatin1(maker.name));
    typeName_->setText(QString::fromLatin1(maker.types[type_].name));
}

// Runs when the user moves within the type list, not when ShowTypes refills it, so type_ and
// manufacturer_ belong together here.
void DeviceDialog::TypeChanged() {
    const Manufacturer& maker = state_.selection.catalogue->manufacturers[manufacturer_];
    type_ = Current(types_, type_, maker.TypeCount());
    typeName_->setText(QString::fromLatin1(maker.types[type_].name));
    typeName_->setAccessibleName("Type " + typeName_->text());
}

// A different choice becomes the program's device type: the Device panel follows, and the map
// starts blank in the new geometry with the new type's fixed fuses and checksum. The choice in
// force changes nothing.
void DeviceDialog::accept() {
    const Selection& selection = state_.selection;
    // Both indexes are compared because a type index counts within its manufacturer: going from
    // manufacturer 0, type 3 to manufacturer 1, type 3 is a different choice.
    if (manufacturer_ != selection.selectedManufacturer || type_ != selection.SelectedTypeIndex())
        state_.SelectDeviceType(manufacturer_, type_);
    // The qualified call reaches the base class, which closes the dialog with the accepted result,
    // whether or not the choice differed.
    QDialog::accept();
}

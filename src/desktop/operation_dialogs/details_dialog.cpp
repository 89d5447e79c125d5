/*
 * Shows one comparison as a list and offers the same rows as tab-separated text. The list is
 * filled once, in the constructor, while the table is built anew from the comparison at each copy.
 * The Copy button and the copy key in the list both end in Copy(), which leaves the box open; OK
 * closes it.
 */
#include "desktop/operation_dialogs/details_dialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "catalogue/fuse_map.h"
#include "desktop/state/program_state.h"

namespace {

const char* const SCRAP_MARK = " - scrap";

}  // namespace

// The comparison is kept by reference, not copied: it must outlive the dialog and stay unchanged
// meanwhile, or the copied table would no longer match the list.
DetailsDialog::DetailsDialog(const Comparison& comparison, QWidget* parent)
    : QDialog(parent), comparison_(comparison), list_(new QListWidget(this)) {
    setWindowTitle("Details");
    list_->setObjectName("differences");
    list_->setAccessibleName("Differences");
    list_->addItem(comparison_.againstBlank ? "fuse (row, column): chip, blank"
                                            : "fuse (row, column): chip, map");
    for (const FuseDifference& d : comparison_.differences)
        list_->addItem(QString::fromStdString(DifferenceText(d, comparison_.againstBlank) +
                                              (MakesScrap(d.fuse) ? SCRAP_MARK : "")));
    list_->setMinimumWidth(list_->fontMetrics().horizontalAdvance(QString(48, 'x')));

    // Ctrl+C in the list copies every row, not the one it shows as current.
    list_->installEventFilter(this);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* copy = buttons->addButton("&Copy", QDialogButtonBox::ActionRole);
    copy->setObjectName("copy");
    copy->setAccessibleName("Copy");
    // Without this, Copy would become the default button on getting the focus, and Enter would
    // copy instead of closing the box.
    copy->setAutoDefault(false);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName("ok");
    ok->setDefault(true);
    // A button with ActionRole does not make the button box emit accepted, so Copy needs its own
    // connection.
    connect(copy, &QPushButton::clicked, this, &DetailsDialog::Copy);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons);
}

bool DetailsDialog::eventFilter(QObject* watched, QEvent* event) {
    // The type test must come before the cast, since only key events may be read as QKeyEvent.
    if (watched == list_ &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        // Qt sends ShortcutOverride ahead of KeyPress. Accepting the first claims the key from any
        // shortcut, so that it arrives as a KeyPress; only that one copies, so one stroke copies
        // once. Returning true then keeps the list from copying its current row over the table.
        if (event->type() == QEvent::KeyPress) Copy();
        event->accept();
        return event->type() == QEvent::KeyPress;
    }
    return QDialog::eventFilter(watched, event);
}

bool DetailsDialog::MakesScrap(uint16_t fuse) const {
    const std::vector<uint16_t>& scrap = comparison_.scrapFuses;
    return std::find(scrap.begin(), scrap.end(), fuse) != scrap.end();
}

// A header line, then one line per difference; a fuse value that could not be read is "?".
QString DetailsDialog::Table() const {
    auto value = [](int v) { return v < 0 ? std::string("?") : std::to_string(v); };
    std::string text = std::string("fuse\trow\tcolumn\tchip\t") +
                       (comparison_.againstBlank ? "blank" : "map") + "\tscrap\n";
    // The fifth cell comes from d.map even when the header calls it "blank". Row 3, column 12,
    // chip 1, map 0 on a scrap fuse gives 3, 12, 1, 0, yes after the fuse number; otherwise the
    // last cell is empty, but its tab stays, keeping six columns.
    for (const FuseDifference& d : comparison_.differences)
        text += FuseNumberText(d.fuse) + "\t" + std::to_string(d.place.row) + "\t" +
                std::to_string(d.place.column) + "\t" + value(d.chip) + "\t" + value(d.map) + "\t" +
                (MakesScrap(d.fuse) ? "yes" : "") + "\n";
    return QString::fromStdString(text);
}

void DetailsDialog::Copy() const {
    QGuiApplication::clipboard()->setText(Table());
}

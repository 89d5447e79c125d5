// The Details box: every difference of the last failed comparison of a chip, one row each under a
// header, as the command line lists them; the fuses that make the chip scrap (programmed on the
// chip where the map has them intact) are marked. Copy, and Ctrl+C in the list, put every row on
// the clipboard as a table: tab-separated, with a header line.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

struct Comparison;
class QListWidget;

class DetailsDialog : public QDialog {
    Q_OBJECT

  public:
    DetailsDialog(const Comparison& comparison, QWidget* parent = nullptr);

    // The differences as the clipboard gets them.
    QString Table() const;

  public slots:
    void Copy() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool MakesScrap(uint16_t fuse) const;

    const Comparison& comparison_;
    QListWidget* list_;
};

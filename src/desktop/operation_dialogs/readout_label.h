// A field a running operation shows its progress and outcome in: a text in a colour, the text
// kept until the next one replaces it. A screen reader reads the field by its caption and what it
// shows ("Counter 336").
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

class ReadoutLabel : public QLabel {
  public:
    ReadoutLabel(const QString& caption, QWidget* parent) : QLabel(parent), caption_(caption) {
        setTextFormat(Qt::PlainText);
        setAccessibleName(caption_);
    }

    void Show(const QString& text, const QColor& colour) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, colour);
        setPalette(palette);
        setText(text);
        const QString shown = text.trimmed();
        setAccessibleName(shown.isEmpty() ? caption_ : caption_ + " " + shown);
    }
    QColor Colour() const { return palette().color(QPalette::WindowText); }

  private:
    QString caption_;
};

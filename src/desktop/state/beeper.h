// The program's beeps as the desktop makes them heard: an event sound of the desktop's sound theme
// (through libcanberra, on a thread of its own so that nobody waits for the sound system), or the
// bell where there is no sound to be had. Every beep is also announced by `beeped`, for whoever
// follows what the program signals.
#pragma once

#include <QObject>
#include <memory>

enum class BeepKind {
    Plain,     // the success signal
    Question,  // the failure signal's beep
};

class SoundThread;

class Beeper : public QObject {
    Q_OBJECT

  public:
    Beeper();
    ~Beeper() override;

    void Beep(BeepKind kind);

  signals:
    void beeped(BeepKind kind);

  private:
    std::unique_ptr<SoundThread> sounds_;
};

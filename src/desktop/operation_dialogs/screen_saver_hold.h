// The desktop's screen saver held off while the object lives, through its freedesktop interface
// on the session bus. Without a session bus, or without a screen saver that answers there,
// nothing happens and nothing fails; no call waits for an answer.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>

class ScreenSaverHold : public QObject {
  public:
    ScreenSaverHold();
    ~ScreenSaverHold() override;
    ScreenSaverHold(const ScreenSaverHold&) = delete;
    ScreenSaverHold& operator=(const ScreenSaverHold&) = delete;

  private:
    // Shared with the answer to the request, which may come after the hold has ended: it then
    // ends what it started.
    struct Inhibition {
        bool wanted = true;
        bool granted = false;
        uint32_t cookie = 0;
    };
    std::shared_ptr<Inhibition> inhibition_;
};

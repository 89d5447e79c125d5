// The beep as a Linux desktop makes it heard: an event sound of the desktop's sound theme played
// through libcanberra (which goes through PulseAudio, PipeWire or ALSA, whichever the desktop
// has), on a thread of its own so that the caller never waits for the sound system. Where there
// is no sound to be had (no screen, no sound device, no such sound in the theme) it is the bell.
#include <canberra.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "internal.h"

namespace ui::detail {

namespace {

// The theme's sounds for each kind of beep, the first one the theme has.
struct BeepSound {
    UINT type;
    const char* ids[3];
    const char* description;
};
constexpr BeepSound beepSounds[] = {
    {MB_OK, {"bell", nullptr, nullptr}, "Beep"},
    {MB_ICONSTOP, {"dialog-error", "bell", nullptr}, "Error"},
    {MB_ICONQUESTION, {"dialog-question", "window-question", "bell"}, "Question"},
    {MB_ICONEXCLAMATION, {"dialog-warning", "bell", nullptr}, "Warning"},
    {MB_ICONINFORMATION, {"dialog-information", "bell", nullptr}, "Information"},
};

const BeepSound& SoundOf(UINT type) {
    for (const BeepSound& sound : beepSounds)
        if (sound.type == (type & MB_ICONMASK)) return sound;
    return beepSounds[0];
}

void RingBell() {
    QApplication::beep();
}

// The bell, on the thread of the windows (the sound thread found no sound).
void RingBellLater() {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &RingBell, Qt::QueuedConnection);
}

// Plays event sounds one after another as they are asked for; never blocks the asker.
}  // namespace

class SoundThread {
  public:
    SoundThread() : worker_([this] { Work(); }) {}
    ~SoundThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        worker_.join();
    }
    SoundThread(const SoundThread&) = delete;
    SoundThread& operator=(const SoundThread&) = delete;

    void Play(UINT type) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(type);
        }
        wake_.notify_one();
    }

    // The sound system could not be opened: every beep is the bell from now on.
    bool Unavailable() const { return unavailable_; }

  private:
    void Work() {
        ca_context* context = nullptr;
        for (;;) {
            UINT type;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) break;
                type = queue_.front();
                queue_.pop_front();
            }
            if (!context && !unavailable_) context = Open();
            if (!context || !PlayOn(context, SoundOf(type))) RingBellLater();
        }
        if (context) ca_context_destroy(context);
    }

    ca_context* Open() {
        ca_context* context = nullptr;
        if (ca_context_create(&context) == CA_SUCCESS &&
            ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "ktprog",
                                    CA_PROP_APPLICATION_ID, "ktprog", nullptr) == CA_SUCCESS &&
            ca_context_open(context) == CA_SUCCESS)
            return context;
        if (context) ca_context_destroy(context);
        unavailable_ = true;
        return nullptr;
    }

    // Starts the first sound of the theme that it has; true when one plays.
    static bool PlayOn(ca_context* context, const BeepSound& sound) {
        for (const char* id : sound.ids) {
            if (!id) break;
            int result = ca_context_play(context, 0, CA_PROP_EVENT_ID, id,
                                         CA_PROP_EVENT_DESCRIPTION, sound.description,
                                         CA_PROP_CANBERRA_CACHE_CONTROL, "permanent", nullptr);
            if (result == CA_SUCCESS) return true;
            if (result != CA_ERROR_NOTFOUND) return false;
        }
        return false;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<UINT> queue_;
    bool stopping_ = false;
    std::atomic<bool> unavailable_{false};
    std::thread worker_;  // last: it starts once the rest is there
};

namespace {

bool Exists(const std::string& path) {
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

// Somewhere for sound to go: a sound server of the session, or a sound card. Without either the
// sound system would only complain on stderr.
bool SoundOutputLikely() {
    const char* server = std::getenv("PULSE_SERVER");
    if (server && *server) return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string dir = runtime;
        if (Exists(dir + "/pulse/native") || Exists(dir + "/pipewire-0")) return true;
    }
    std::ifstream cards("/proc/asound/cards");
    std::stringstream text;
    text << cards.rdbuf();
    return cards && !text.str().empty() && text.str().find("no soundcards") == std::string::npos;
}

// A program without a screen of its own (offscreen, as under test) makes no sound.
bool SoundWanted() {
    State& s = S();
    if (!s.soundWanted) {
        QString platform = QGuiApplication::platformName();
        s.soundWanted = platform != QLatin1String("offscreen") &&
                        platform != QLatin1String("minimal") && SoundOutputLikely();
    }
    return *s.soundWanted;
}

}  // namespace

void SoundThreadEnd::operator()(SoundThread* sounds) const {
    delete sounds;
}

void PlayBeep(UINT type) {
    if (!qApp) return;
    State& s = S();
    if (!SoundWanted() || (s.sounds && s.sounds->Unavailable())) {
        RingBell();
        return;
    }
    if (!s.sounds) s.sounds.reset(new SoundThread());
    s.sounds->Play(type);
}

}  // namespace ui::detail

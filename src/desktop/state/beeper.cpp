// Event sounds through libcanberra, which goes through PulseAudio, PipeWire or ALSA, whichever
// the desktop has. A program with no screen of its own (offscreen, as under test) or no sound
// output rings the bell, which is silent there.
#include "desktop/state/beeper.h"

#include <canberra.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The theme's sounds for a kind of beep, the first one the theme has.
struct BeepSound {
    const char* ids[3];
    const char* description;
};
constexpr BeepSound PLAIN_SOUND = {{"bell", nullptr, nullptr}, "Beep"};
constexpr BeepSound QUESTION_SOUND = {{"dialog-question", "window-question", "bell"}, "Question"};

const BeepSound& SoundOf(BeepKind kind) {
    return kind == BeepKind::Question ? QUESTION_SOUND : PLAIN_SOUND;
}

bool Exists(const std::string& path) {
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

// Somewhere for sound to go: a sound server of the session, or a sound card.
bool SoundOutputLikely() {
    const char* server = std::getenv("PULSE_SERVER");
    if (server && *server) return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string dir = runtime;
        if (Exists(dir + "/pulse/native") || Exists(dir + "/pipewire-0")) return true;
    }
    std::ifstream cards("/proc/asound/cards");
    std::stringstream text;
    text << cards.rdbuf();
    return cards && !text.str().empty() && text.str().find("no soundcards") == std::string::npos;
}

bool OnAScreen() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

// Plays event sounds one after another as they are asked for; rings the bell (on the thread of
// the windows) where a sound cannot be played.
class SoundThread {
  public:
    explicit SoundThread(QObject* owner) : owner_(owner), worker_([this] { Work(); }) {}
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

    void Play(BeepKind kind) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(kind);
        }
        wake_.notify_one();
    }
    bool Unavailable() const { return unavailable_; }

  private:
    void Work() {
        ca_context* context = nullptr;
        for (;;) {
            BeepKind kind;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) break;
                kind = queue_.front();
                queue_.pop_front();
            }
            if (!context && !unavailable_) context = Open();
            if (!context || !PlayOn(context, SoundOf(kind)))
                QMetaObject::invokeMethod(
                    owner_, [] { QApplication::beep(); }, Qt::QueuedConnection);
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

    static bool PlayOn(ca_context* context, const BeepSound& sound) {
        for (const char* id : sound.ids) {
            if (!id) break;
            const int result = ca_context_play(
                context, 0, CA_PROP_EVENT_ID, id, CA_PROP_EVENT_DESCRIPTION, sound.description,
                CA_PROP_CANBERRA_CACHE_CONTROL, "permanent", nullptr);
            if (result == CA_SUCCESS) return true;
            if (result != CA_ERROR_NOTFOUND) return false;
        }
        return false;
    }

    QObject* owner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<BeepKind> queue_;
    bool stopping_ = false;
    std::atomic<bool> unavailable_{false};
    std::thread worker_;  // last: it starts once the rest is there
};

Beeper::Beeper() = default;
Beeper::~Beeper() = default;

void Beeper::Beep(BeepKind kind) {
    emit beeped(kind);
    if (!OnAScreen() || !SoundOutputLikely() || (sounds_ && sounds_->Unavailable())) {
        QApplication::beep();
        return;
    }
    if (!sounds_) sounds_ = std::make_unique<SoundThread>(this);
    sounds_->Play(kind);
}

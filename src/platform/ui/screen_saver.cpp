// The screen saver held off: while a window keeps it from starting, the layer holds an inhibition
// of the desktop's screen saver through its freedesktop interface on the session bus. Without a
// session bus, or without a screen saver that answers there, nothing happens and nothing fails;
// no call waits for an answer.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <cstdlib>
#include <optional>

#include <unistd.h>

#include "internal.h"

namespace ui::detail {

namespace {

const char* const SERVICE = "org.freedesktop.ScreenSaver";
const char* const PATH = "/org/freedesktop/ScreenSaver";
const char* const INTERFACE = "org.freedesktop.ScreenSaver";

// Only a session bus that is there: the connection is never to start one.
bool SessionBusNamed() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

// A program without a screen of its own (offscreen, as under test) has no screen saver to hold.
bool OnAScreen() {
    QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

std::optional<QDBusConnection> Bus() {
    if (!qApp || !OnAScreen() || !SessionBusNamed()) return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    return bus;
}

void EndInhibition(QDBusConnection& bus, uint32_t cookie) {
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "UnInhibit");
    call << cookie;
    bus.send(call);
}

void Inhibit() {
    std::shared_ptr<Inhibition> inhibition = S().inhibition;
    inhibition->wanted = true;
    if (inhibition->asked) return;  // granted already, or the answer is on its way
    std::optional<QDBusConnection> bus = Bus();
    if (!bus) return;
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "Inhibit");
    call << QStringLiteral("ktprog") << QStringLiteral("A device operation is open");
    inhibition->asked = true;
    auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(call), qApp);
    // The answer may come after a fresh state took the old one's place: it ends what it started.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp,
                     [inhibition](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         Inhibition& state = *inhibition;
                         QDBusPendingReply<uint32_t> reply = *finished;
                         if (reply.isError()) {
                             state.asked = false;  // no screen saver there: nothing to hold
                             return;
                         }
                         state.cookie = reply.value();
                         if (!state.wanted) {
                             if (std::optional<QDBusConnection> bus = Bus())
                                 EndInhibition(*bus, *state.cookie);
                             state = Inhibition();
                         }
                     });
}

void Uninhibit() {
    Inhibition& inhibition = *S().inhibition;
    inhibition.wanted = false;
    if (!inhibition.cookie) return;  // none, or its answer ends it when it comes
    if (std::optional<QDBusConnection> bus = Bus()) EndInhibition(*bus, *inhibition.cookie);
    inhibition = Inhibition();
}

}  // namespace

void HoldScreenSaver(bool hold) {
    State& s = S();
    if (hold) {
        if (s.screenSaverHolds++ > 0) return;
        Inhibit();
    } else {
        if (s.screenSaverHolds == 0 || --s.screenSaverHolds > 0) return;
        Uninhibit();
    }
    if (Observer* observer = Watching()) observer->OnScreenSaverHeld(hold);
}

}  // namespace ui::detail

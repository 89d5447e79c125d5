/*
 * Asks the session bus to inhibit the screen saver when a hold is made and withdraws the request
 * when the hold ends. The answer comes later through the event loop, so its handler and the
 * destructor share one record, and once a cookie is granted, whichever of the two runs second
 * sends the UnInhibit. The record has no lock, so a hold belongs on the application's thread.
 */
#include "desktop/operation_dialogs/screen_saver_hold.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

const char* const SERVICE = "org.freedesktop.ScreenSaver";
const char* const PATH = "/org/freedesktop/ScreenSaver";
const char* const INTERFACE = "org.freedesktop.ScreenSaver";

// Only a session bus that is there: the connection is never to start one.
bool SessionBusNamed() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // With no address in the environment, an existing file such as /run/user/1000/bus counts as a
    // bus.
    return runtime && *runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

std::optional<QDBusConnection> Bus() {
    if (!QCoreApplication::instance() || !SessionBusNamed()) return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    return bus;
}

void EndInhibition(uint32_t cookie) {
    std::optional<QDBusConnection> bus = Bus();
    if (!bus) return;
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "UnInhibit");
    call << cookie;
    bus->send(call);
}

}  // namespace

ScreenSaverHold::ScreenSaverHold() : inhibition_(std::make_shared<Inhibition>()) {
    std::optional<QDBusConnection> bus = Bus();
    if (!bus) return;
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "Inhibit");
    call << QStringLiteral("ktprog") << QStringLiteral("A device operation is open");
    // The application owns the watcher, so the answer still reaches the handler when the hold is
    // already gone.
    auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, QCoreApplication::instance(),
                     [inhibition = inhibition_](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         QDBusPendingReply<uint32_t> reply = *finished;
                         if (reply.isError()) return;  // no screen saver there: nothing to hold
                         // The hold ended before this answer: its destructor found nothing granted
                         // and sent nothing, so the cookie is given back here.
                         if (!inhibition->wanted) {
                             EndInhibition(reply.value());
                             return;
                         }
                         inhibition->granted = true;
                         inhibition->cookie = reply.value();
                     });
}

ScreenSaverHold::~ScreenSaverHold() {
    // Tells an answer still on its way to give its cookie back.
    inhibition_->wanted = false;
    if (inhibition_->granted) EndInhibition(inhibition_->cookie);
}

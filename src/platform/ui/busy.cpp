// A procedure that holds the thread (a chip operation runs inside its command message for
// seconds): the layer's own calls made meanwhile serve the window system now and then, so that
// the desktop's pings are answered and uncovered windows are put back from what they show. The
// program is handed nothing while that happens: messages, timer ticks, posted messages, keys and
// clicks wait and reach it in their order once no procedure holds the thread.
#include <QPointer>

#include "internal.h"

namespace ui::detail {

namespace {

// Often enough that an uncovered window comes back at once to the eye; rare enough to cost
// nothing next to the work that holds the thread.
constexpr int SERVE_INTERVAL_MS = 40;

bool Holding() {
    const State& s = S();
    return s.programDepth > 0 || s.serving;
}

void RunDeferred() {
    State& s = S();
    while (!s.deferred.empty()) {
        // A procedure that holds the thread again (one of these started a run) gets the rest
        // once it is done.
        if (Holding()) return;
        Deferred item = std::move(s.deferred.front());
        s.deferred.pop_front();
        if (item.task) {
            item.task();
        } else if (item.event) {
            if (item.target) QCoreApplication::sendEvent(item.target, item.event.get());
        } else {
            Window* window = Find(item.window);
            if (!window || (window->kind == Kind::Dialog && window->ended)) continue;
            if (item.message == WM_TIMER && !window->timers.count(static_cast<UINT>(item.wParam)))
                continue;  // killed meanwhile
            Deliver(item.window, item.message, item.wParam, item.lParam);
        }
    }
}

}  // namespace

ProcedureCall::ProcedureCall() {
    State& s = S();
    if (s.programDepth++ == 0) s.sinceServed.start();
}

ProcedureCall::~ProcedureCall() {
    State& s = S();
    if (--s.programDepth == 0 && !s.deferred.empty()) ReleaseDeferredSoon();
}

ModalScope::ModalScope() {
    State& s = S();
    ++s.modalLevel;
    heldDepth_ = s.programDepth;
    s.programDepth = 0;
    if (!s.deferred.empty()) ReleaseDeferredSoon();
}

ModalScope::~ModalScope() {
    State& s = S();
    --s.modalLevel;
    s.programDepth = heldDepth_;
    s.sinceServed.start();
}

void ServeWindowSystem() {
    State& s = S();
    if (s.programDepth == 0 || s.serving || s.painting > 0 || s.awaitingExposure || !qApp) return;
    if (s.sinceServed.isValid() && s.sinceServed.elapsed() < SERVE_INTERVAL_MS) return;
    s.serving = true;
    ShowRetainedNow();
    // Keys, clicks and the title bar's close stay with the window system until the loop runs
    // again; what else comes (timers, posted messages) is held back by Deliver.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    s.serving = false;
    s.sinceServed.start();
    if (Observer* observer = Watching()) observer->OnWindowSystemServed();
}

void DeferMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = S();
    // A timer that ticked again, like a window to repaint again, is one message.
    if (message == WM_TIMER)
        for (const Deferred& item : s.deferred)
            if (!item.event && !item.task && item.window == window && item.message == message &&
                item.wParam == wParam)
                return;
    Deferred item;
    item.window = window;
    item.message = message;
    item.wParam = wParam;
    item.lParam = lParam;
    s.deferred.push_back(std::move(item));
}

void DeferEvent(QObject* target, std::unique_ptr<QEvent> event) {
    Deferred item;
    item.target = target;
    item.event = std::move(event);
    S().deferred.push_back(std::move(item));
}

void DeferTask(std::function<void()> task) {
    Deferred item;
    item.task = std::move(task);
    S().deferred.push_back(std::move(item));
}

void ReleaseDeferredSoon() {
    State& s = S();
    if (s.releaseScheduled || !qApp) return;
    s.releaseScheduled = true;
    QMetaObject::invokeMethod(
        qApp,
        [generation = s.generation] {
            State& state = S();
            if (generation != state.generation) return;
            state.releaseScheduled = false;
            RunDeferred();
        },
        Qt::QueuedConnection);
}

}  // namespace ui::detail

#include "platform/gui/SessionEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

#include "platform/gui/Dialogs.h"
#include "platform/gui/SessionEndOs.h"

namespace pingarnya {

namespace {

std::function<void()>& EndHandler() {
    static std::function<void()> handler;
    return handler;
}

void RunEndHandler() {
    Guarded([] {
        if (EndHandler()) EndHandler()();
    });
}

// The session's real end reaches Qt as a Quit request to the application (on X11 the
// session manager's "die", after the log-out can no longer be cancelled). Left to Qt, it
// would send every window a close request, and the window would take it for a close by the
// user. The request to save data that comes before (commitDataRequest) is not watched: the
// log-out may still be cancelled then, and the program must go on.
class TQuitRequestFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() != QEvent::Quit || AWatched != QCoreApplication::instance() ||
            !EndHandler())
            return false;
        RunEndHandler();
        return true;
    }
};

}  // namespace

void InstallSessionEndHandler(std::function<void()> AOnEnd) {
    EndHandler() = std::move(AOnEnd);
    static bool quitWatched = false;
    if (!quitWatched) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->installEventFilter(new TQuitRequestFilter(app));
            quitWatched = true;
        }
    }
    static bool installed = false;
    if (installed) return;
    // Without them, the next call tries again.
    if (!WatchSystemEndRequests(RunEndHandler)) return;
    installed = true;
}

}  // namespace pingarnya

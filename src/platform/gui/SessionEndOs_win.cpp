// The session end on Windows: WM_QUERYENDSESSION and WM_ENDSESSION, which Windows sends to
// every top-level window at shutdown and log-off, seen through a native event filter before
// Qt handles them (Qt would quit, which closes the windows, and a close writes the close line).
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <utility>

#include "platform/gui/SessionEndOs.h"

namespace pingarnya {

namespace {

class TSessionEndFilter final : public QAbstractNativeEventFilter {
public:
    explicit TSessionEndFilter(std::function<void()> AOnEnd) : FOnEnd(std::move(AOnEnd)) {}

    bool nativeEventFilter(const QByteArray& AEventType, void* AMessage,
                           qintptr* AResult) override {
        if (AEventType != "windows_generic_MSG" && AEventType != "windows_dispatcher_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(AMessage);
        switch (msg->message) {
        case WM_QUERYENDSESSION:
            // The program never holds the session up: it keeps nothing unsaved.
            if (AResult) *AResult = TRUE;
            return true;
        case WM_ENDSESSION:
            // wParam false: another program refused, the session goes on and so do we. Every
            // top-level window gets the message; ending a second time changes nothing.
            if (msg->wParam != FALSE) FOnEnd();
            if (AResult) *AResult = 0;
            return true;
        default: return false;
        }
    }

private:
    std::function<void()> FOnEnd;
};

}  // namespace

bool WatchSystemEndRequests(std::function<void()> AOnEnd) {
    static bool installed = false;
    if (installed) return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    installed = true;
    // Kept to the end of the process, like the application's own filters.
    app->installNativeEventFilter(new TSessionEndFilter(std::move(AOnEnd)));
    return true;
}

}  // namespace pingarnya

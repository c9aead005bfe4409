#include "platform/gui/SessionEnd.h"

#include <QGuiApplication>
#include <QSessionManager>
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

}  // namespace

void InstallSessionEndHandler(std::function<void()> AOnEnd) {
    EndHandler() = std::move(AOnEnd);
    static bool installed = false;
    if (installed) return;
    // The system's requests first: without them the desktop's request alone is not watched
    // either, and the next call tries both again.
    if (!WatchSystemEndRequests(RunEndHandler)) return;
    installed = true;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager&) { RunEndHandler(); });
    }
}

}  // namespace pingarnya

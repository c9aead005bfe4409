#include "platform/gui/SessionEnd.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "platform/gui/Dialogs.h"

namespace pingarnya {

namespace {

int gSignalPipe[2] = {-1, -1};

std::function<void()>& EndHandler() {
    static std::function<void()> handler;
    return handler;
}

// Only async-signal-safe work here: the byte wakes the event loop, which does the rest.
extern "C" void OnEndSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

void RunEndHandler() {
    Guarded([] {
        if (EndHandler()) EndHandler()();
    });
}

}  // namespace

void InstallSessionEndHandler(std::function<void()> AOnEnd) {
    EndHandler() = std::move(AOnEnd);
    if (gSignalPipe[0] >= 0) return;
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        RunEndHandler();
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager&) { RunEndHandler(); });
    }
}

}  // namespace pingarnya

// The session end's signals on POSIX: a self-pipe that the signal handler writes and the
// event loop watches.
#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <utility>

#include "platform/gui/SessionEndOs.h"

namespace pingarnya {

namespace {

int GSignalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the byte wakes the event loop, which does the rest.
extern "C" void OnEndSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(GSignalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool WatchSystemEndRequests(std::function<void()> AOnEnd) {
    if (GSignalPipe[0] >= 0) return true;
    if (::pipe2(GSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* notifier = new QSocketNotifier(GSignalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onEnd = std::move(AOnEnd)] {
        char bytes[16];
        while (::read(GSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        onEnd();
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    // Ctrl-C in the terminal that started the program: an end from outside like the others.
    ::sigaction(SIGINT, &action, nullptr);
    return true;
}

}  // namespace pingarnya

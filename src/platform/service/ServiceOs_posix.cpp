// The supervisor's signals on POSIX: a self-pipe that the handler writes and the event loop
// watches; and systemd's notification socket.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <utility>

#ifdef __linux__
#include <systemd/sd-daemon.h>
#endif

#include "platform/service/ServiceOs.h"

namespace pingarnya {

namespace {

int gRequestPipe[2] = {-1, -1};
volatile sig_atomic_t gStopRequested = 0;

// Only async-signal-safe work here. The byte names the request; the event loop does the rest.
extern "C" void OnServiceSignal(int ASignal) {
    const int saved = errno;
    const bool stop = ASignal != SIGHUP;
    if (stop && gStopRequested) {
        // The second stop: the process ends now, by the signal's own default action, so that
        // its supervisor sees what ended it.
        ::signal(ASignal, SIG_DFL);
        ::raise(ASignal);
    }
    if (stop) gStopRequested = 1;
    const char byte = stop ? 'S' : 'R';
    [[maybe_unused]] const ssize_t n = ::write(gRequestPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool WatchServiceRequests(std::function<void(TServiceRequest)> AOnRequest) {
    if (gRequestPipe[0] >= 0) return true;
    if (::pipe2(gRequestPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* notifier = new QSocketNotifier(gRequestPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(
        notifier, &QSocketNotifier::activated, notifier, [onRequest = std::move(AOnRequest)] {
            char bytes[16];
            ssize_t n;
            while ((n = ::read(gRequestPipe[0], bytes, sizeof bytes)) > 0) {
                for (ssize_t k = 0; k < n; ++k)
                    onRequest(bytes[k] == 'R' ? TServiceRequest::Reload : TServiceRequest::Stop);
            }
        });
    struct sigaction action {};
    action.sa_handler = OnServiceSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGHUP, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // The alert command's or a scraper's peer gone away must not end the service.
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

void TellServiceManager(const char* AState) {
#ifdef __linux__
    // Without NOTIFY_SOCKET (started by hand, or by a manager that listens to nothing) this
    // sends nothing.
    ::sd_notify(0, AState);
#else
    (void)AState;
#endif
}

std::string InstalledConfigFolder() { return "/etc/pingarnya/"; }
std::string InstalledLogFolder() { return "/var/log/pingarnya/"; }

}  // namespace pingarnya

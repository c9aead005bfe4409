#pragma once

#include <functional>

namespace pingarnya {

// Calls AOnEnd (on the window's thread, under the guard) when the session ends: SIGTERM,
// SIGHUP, SIGINT, or the application's Quit request, which is how Qt passes on the end of the
// desktop session (a log-off or shutdown that can no longer be cancelled). This is not a
// close by the user. The desktop's earlier request to save data ends nothing.
// Installed once per process; a second call replaces the handler.
void InstallSessionEndHandler(std::function<void()> AOnEnd);

}  // namespace pingarnya

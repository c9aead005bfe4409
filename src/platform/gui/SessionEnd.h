#pragma once

#include <functional>

namespace pingarnya {

// Calls AOnEnd (on the window's thread, under the guard) when the session ends: SIGTERM,
// SIGHUP, or the desktop's session manager asking the program to save before logout. This
// is how a shutdown or log-off reaches the program, and it is not a close by the user.
// Installed once per process; a second call replaces the handler.
void InstallSessionEndHandler(std::function<void()> AOnEnd);

}  // namespace pingarnya

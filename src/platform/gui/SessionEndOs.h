#pragma once

#include <functional>

namespace pingarnya {

// The session end's operating-system side, one implementation per platform
// (SessionEndOs_posix.cpp), chosen in CMake.

// Arranges for AOnEnd to run on the window's thread, from its event loop, whenever the
// operating system asks the program to end (on POSIX: SIGTERM, SIGHUP, SIGINT). Gives false when
// that could not be arranged; once it has been, later calls give true and change nothing.
bool WatchSystemEndRequests(std::function<void()> AOnEnd);

}  // namespace pingarnya

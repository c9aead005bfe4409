#pragma once

namespace pingarnya {

// What a start with raised rights does about the desktop's own look, one implementation per
// platform (ProgramStartOs_posix.cpp, ProgramStartOs_win.cpp), chosen in CMake: on Linux Qt
// would load the theme plugin of the desktop named in the environment, so the desktop's
// settings are not asked for; on Windows the system's colours and fonts come from the system
// itself, loading nothing, and are kept.
void KeepDesktopThemeFromLoadingCode();

}  // namespace pingarnya

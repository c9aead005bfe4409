#pragma once

namespace pingarnya {

// The program's title (UTF-8): the window's caption and the task-bar entry's, the caption of
// the about notice and of every box, and the first line of the tray icon's tooltip.
inline constexpr char ProgramTitle[] = "Пингарня.";

}  // namespace pingarnya

// Under raised rights on Windows: nothing to keep out. The windows platform plugin reads the
// system's colours and fonts itself; ignoring the desktop's settings would only give an
// Administrator's window Qt's own palette and font in place of the system's.
#include "platform/gui/ProgramStartOs.h"

namespace pingarnya {

void KeepDesktopThemeFromLoadingCode() {}

}  // namespace pingarnya

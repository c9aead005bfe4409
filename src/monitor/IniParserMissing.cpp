#include "monitor/IniParser.h"

namespace pingarnya {

// Built when the INI parser's source was not at hand for this system (the Windows build
// compiles it from Debian's source package): the settings file is then not read.
bool ParseIniLines(const std::vector<std::string>&, TIniParse& AResult) {
    AResult = {};
    return false;
}

}  // namespace pingarnya

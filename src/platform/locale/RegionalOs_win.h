#pragma once

#include <functional>
#include <string>

#include "platform/rtl/Regional.h"

// The Windows reading of the regional settings, with its source passed in, visible for tests.
namespace pingarnya::win {

// The value GetLocaleInfoEx gives for a locale item (an LCTYPE), empty when it gives none.
using TLocaleInfo = std::function<std::wstring(unsigned long ALcType)>;

// The settings that the items of ALocaleInfo stand for: the pictures, separators, AM/PM texts
// and names, read with Windows' picture letters (FormatSettingsFromPictures).
TFormatSettings FormatSettingsFromLocaleInfo(const TLocaleInfo& ALocaleInfo);

}  // namespace pingarnya::win

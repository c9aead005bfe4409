/*
 * Turns a locale into the program's format settings, starting from a name in the environment or
 * from a ready QLocale. The locale's patterns and names are gathered as UTF-8 into one
 * TRegionalPictures, which the shared picture reader then converts. Names that stand for the C
 * locale skip this and get the defaults.
 */
#include "platform/locale/RegionalLocale.h"

#include <cstdlib>

#include "platform/locale/RegionalOs.h"

namespace pingarnya {

std::string RegionalLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable set to an empty text counts as unset: with LC_ALL empty and LC_TIME "de_DE",
        // the result is "de_DE".
        if (value && *value) return value;
    }
    return {};
}

TFormatSettings FormatSettingsFromLocale(const QLocale& ALocale) {
    if (ALocale.language() == QLocale::C) return DefaultFormatSettings();
    // Unlike the Windows reading, this one leaves the separator fields as they are constructed.
    TRegionalPictures pictures;
    pictures.ShortDate = ALocale.dateFormat(QLocale::ShortFormat).toStdString();
    pictures.Time = ALocale.timeFormat(QLocale::ShortFormat).toStdString();
    pictures.AmText = ALocale.amText().toStdString();
    pictures.PmText = ALocale.pmText().toStdString();
    for (int month = 1; month <= 12; ++month) {
        const auto i = static_cast<std::size_t>(month - 1);
        // Qt's month names are those of a date ("марта"), its standalone ones those of a month
        // alone ("март").
        pictures.ShortMonthNames[i] =
            ALocale.standaloneMonthName(month, QLocale::ShortFormat).toStdString();
        pictures.LongMonthNames[i] =
            ALocale.standaloneMonthName(month, QLocale::LongFormat).toStdString();
        pictures.ShortGenitiveMonthNames[i] =
            ALocale.monthName(month, QLocale::ShortFormat).toStdString();
        pictures.LongGenitiveMonthNames[i] =
            ALocale.monthName(month, QLocale::LongFormat).toStdString();
    }
    for (int day = 0; day < 7; ++day) {
        // Qt counts Monday 1 to Sunday 7.
        const int qtDay = day == 0 ? 7 : day;
        // Index 0 is Sunday, so day 0 asks Qt for 7 and day 1 for 1, Monday.
        const auto i = static_cast<std::size_t>(day);
        pictures.ShortDayNames[i] = ALocale.dayName(qtDay, QLocale::ShortFormat).toStdString();
        pictures.LongDayNames[i] = ALocale.dayName(qtDay, QLocale::LongFormat).toStdString();
    }
    return FormatSettingsFromPictures(pictures, QtPictureLetters);
}

TFormatSettings FormatSettingsFromLocaleName(const std::string& AName) {
    // rfind from position 0 can match only at the start: "C.UTF-8" gets the defaults, "ca_ES" does
    // not.
    if (AName.empty() || AName == "C" || AName == "POSIX" || AName.rfind("C.", 0) == 0) {
        return DefaultFormatSettings();
    }
    return FormatSettingsFromLocale(QLocale(QString::fromStdString(AName)));
}

void ReadRegionalSettings() { SetFormatSettings(UserFormatSettings()); }

}  // namespace pingarnya

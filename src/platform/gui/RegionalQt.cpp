#include "platform/gui/RegionalQt.h"

#include <cstdlib>

#include "platform/gui/Dialogs.h"
#include "platform/gui/RegionalOs.h"

namespace pingarnya {

std::string RegionalLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

namespace {

// Qt's pattern letters outside quotes, with the quoted parts kept as they are.
bool IsPatternLetter(QChar AChar) { return AChar.isLetter() && AChar.unicode() < 128; }

}  // namespace

TFormatSettings FormatSettingsFromLocale(const QLocale& ALocale) {
    TFormatSettings settings = DefaultFormatSettings();
    if (ALocale.language() == QLocale::C) return settings;

    // Date: the first character that is no pattern letter, outside quotes, is the separator;
    // in the stored pattern it becomes "/", which stands for the separator wherever a date is
    // written.
    const QString date = ALocale.dateFormat(QLocale::ShortFormat);
    QChar separator;
    bool quoted = false;
    for (const QChar c : date) {
        if (c == u'\'') quoted = !quoted;
        // Invisible direction marks (Arabic patterns put one before each "/") are no separator.
        else if (!quoted && !IsPatternLetter(c) && !c.isSpace() &&
                 c.category() != QChar::Other_Format) {
            separator = c;
            break;
        }
    }
    QString pattern;
    quoted = false;
    for (const QChar c : date) {
        if (c == u'\'') quoted = !quoted;
        pattern += (!quoted && !separator.isNull() && c == separator) ? QChar(u'/') : c;
    }
    if (!pattern.isEmpty()) settings.ShortDateFormat = pattern.toStdString();
    if (!separator.isNull()) settings.DateSeparator = QString(separator).toStdString();

    // Time: hour letters say 12 or 24 hours (h with AM/PM, H without) and the leading zero;
    // the AM/PM marker's place is before or after the hour.
    const QString time = ALocale.timeFormat(QLocale::ShortFormat);
    int hourAt = -1, markerAt = -1, hourLength = 0;
    QChar timeSeparator;
    quoted = false;
    for (int i = 0; i < time.size(); ++i) {
        const QChar c = time[i];
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if ((c == u'h' || c == u'H') && hourAt < 0) {
            hourAt = i;
            while (i + hourLength < time.size() && time[i + hourLength] == c) ++hourLength;
        } else if ((c == u'a' || c == u'A') && markerAt < 0) {
            markerAt = i;
        } else if (hourAt >= 0 && timeSeparator.isNull() && !IsPatternLetter(c) && !c.isSpace() &&
                   c.category() != QChar::Other_Format) {
            timeSeparator = c;
        }
    }
    settings.TwelveHourClock = markerAt >= 0;
    settings.HourLeadingZero = hourLength >= 2;
    settings.AmPmBeforeTime = markerAt >= 0 && hourAt >= 0 && markerAt < hourAt;
    if (!timeSeparator.isNull()) settings.TimeSeparator = QString(timeSeparator).toStdString();
    if (!ALocale.amText().isEmpty()) settings.AmText = ALocale.amText().toStdString();
    if (!ALocale.pmText().isEmpty()) settings.PmText = ALocale.pmText().toStdString();
    return settings;
}

TFormatSettings FormatSettingsFromLocaleName(const std::string& AName) {
    if (AName.empty() || AName == "C" || AName == "POSIX" || AName.rfind("C.", 0) == 0) {
        return DefaultFormatSettings();
    }
    return FormatSettingsFromLocale(QLocale(QString::fromStdString(AName)));
}

void LoadRegionalSettings() {
    SetFormatSettings(UserFormatSettings());
    // Read again whenever the system says they changed; a failure is shown like any other.
    WatchRegionalSettingChanges([] { Guarded([] { SetFormatSettings(UserFormatSettings()); }); });
}

}  // namespace pingarnya

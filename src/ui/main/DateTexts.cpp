/*
 * Formats dates, times of day and whole numbers through a default-constructed QLocale, so each
 * call follows the current default locale.
 */
#include "ui/main/DateTexts.h"

#include <QLocale>

namespace DateTexts {

QString mediumDate(const QDate& date) { return QLocale().toString(date, QStringLiteral("MMM d, yyyy")); }

QString timeOfDay(const QDateTime& time)
{
    return QLocale().toString(time.toLocalTime().time(), QStringLiteral("h:mm AP"));
}

QString decimal(qint64 number) { return QLocale().toString(number); }

}  // namespace DateTexts

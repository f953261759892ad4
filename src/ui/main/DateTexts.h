#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// Date and time texts shared by the home and history pages, in the user's
// locale.
namespace DateTexts {

// The medium date style: "Dec 12, 2026".
QString mediumDate(const QDate& date);
// The time of day on a 12-hour clock: "9:05 AM".
QString timeOfDay(const QDateTime& time);
// Numbers with the locale's grouping separators: "10,000".
QString decimal(qint64 number);

}  // namespace DateTexts

/*
 * Formats how long before a reference time a moment lies, through ICU's relative date formatter in
 * its short style, picking the largest whole unit that fits.
 */
#include "notes/ui/RelativeTime.h"

#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace {

struct Amount {
    qint64 count;
    URelativeDateTimeUnit unit;
};

// The largest whole unit, weeks below a month and months of 30 days.
Amount amountOf(qint64 seconds)
{
    // Each step truncates: 90000 seconds are 1500 minutes, then 25 hours, then 1 day, giving {1,
    // day}; 20 days give 2 weeks and 200 days give 6 months.
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return {minutes, UDAT_REL_UNIT_MINUTE};
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return {hours, UDAT_REL_UNIT_HOUR};
    const qint64 days = hours / 24;
    if (days < 7)
        return {days, UDAT_REL_UNIT_DAY};
    if (days < 30)
        return {days / 7, UDAT_REL_UNIT_WEEK};
    if (days < 365)
        return {days / 30, UDAT_REL_UNIT_MONTH};
    return {days / 365, UDAT_REL_UNIT_YEAR};
}

QString toQString(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

QString shortRelativeTime(const QDateTime& moment, const QDateTime& now, const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    // The C locale of a bare environment reads as English.
    const QByteArray name = locale.language() == QLocale::C ? QByteArrayLiteral("en") : locale.name().toLatin1();
    const icu::RelativeDateTimeFormatter formatter(icu::Locale(name.constData()), nullptr, UDAT_STYLE_SHORT,
                                                   UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    const qint64 seconds = moment.secsTo(now);
    // Anything under a minute, including a moment after now whose difference is negative, reads as
    // now.
    if (seconds < 60) {
        formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, text, status);
    } else {
        const Amount amount = amountOf(seconds);
        // The count is negated so ICU words it as past, for example "2 days ago" rather than "in 2
        // days".
        formatter.formatNumeric(-double(amount.count), amount.unit, text, status);
    }
    // Any ICU failure, in building the formatter or formatting, gives an empty string.
    return U_SUCCESS(status) ? toQString(text) : QString();
}

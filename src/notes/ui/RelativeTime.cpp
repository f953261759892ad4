#include "notes/ui/RelativeTime.h"

QString shortRelativeTime(const QDateTime& moment, const QDateTime& now)
{
    const qint64 seconds = moment.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("now");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min. ago").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("%1 hr. ago").arg(hours);
    const qint64 days = hours / 24;
    if (days < 7)
        return days == 1 ? QStringLiteral("1 day ago") : QStringLiteral("%1 days ago").arg(days);
    if (days < 30)
        return QStringLiteral("%1 wk. ago").arg(days / 7);
    if (days < 365)
        return QStringLiteral("%1 mo. ago").arg(days / 30);
    return QStringLiteral("%1 yr. ago").arg(days / 365);
}

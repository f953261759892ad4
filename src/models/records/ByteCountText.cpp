/*
 * Turns byte counts into decimal-unit text by dividing by 1000 until the number fits the allowed
 * unit range.
 */
#include "models/records/ByteCountText.h"

QString modelSizeText(qint64 sizeBytes)
{
    return sizeBytes >= 1 ? fileSizeText(sizeBytes) : QStringLiteral("Cloud");
}

QString fileSizeText(qint64 bytes) { return fileSizeText(bytes, ByteUnit::bytes, ByteUnit::terabytes); }

QString fileSizeText(qint64 bytes, ByteUnit smallest, ByteUnit largest)
{
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB"};
    int unit = 0;
    double value = double(bytes);
    // Moving up at 999.5 rather than 1000 keeps rounding from showing "1000 KB". For example,
    // 999,600 bytes becomes 0.9996 MB, which is shown as "1 MB".
    while (unit < int(largest) && (unit < int(smallest) || value >= (unit == 0 ? 1000.0 : 999.5))) {
        value /= 1000.0;
        ++unit;
    }
    if (unit == 0)
        return QStringLiteral("%1 bytes").arg(bytes);
    // Whole kilobytes and megabytes, except a part of the smallest unit.
    const bool whole = unit < 3 && (value >= 1.0 || bytes == 0);
    // A KB or MB value below 1 keeps one decimal: 300 bytes with smallest KB gives "0.3 KB".
    QString number = whole ? QString::number(qRound(value)) : QString::number(value, 'f', 1);
    if (number.endsWith(QLatin1String(".0")))
        number.chop(2);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

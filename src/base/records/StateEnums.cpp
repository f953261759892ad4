/*
 * Converts DictationMode to its stored text and back, so that the two round-trip.
 */
#include "base/records/StateEnums.h"

QString rawValue(DictationMode mode)
{
    return mode == DictationMode::Continuous ? QStringLiteral("continuous") : QStringLiteral("pushToTalk");
}

DictationMode dictationModeFromRaw(const QString& raw)
{
    return raw == QLatin1String("continuous") ? DictationMode::Continuous : DictationMode::PushToTalk;
}

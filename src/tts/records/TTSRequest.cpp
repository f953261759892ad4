/*
 * Builds a request's cache key from provider, voice id, format, speed and text joined by colons,
 * with speed printed by formatSpeed.
 */
#include "tts/records/TTSRequest.h"

#include <QLocale>

QString formatSpeed(double speed)
{
    QString text = QString::number(speed, 'g', QLocale::FloatingPointShortest);
    // A whole number such as 2 prints as "2" and gets ".0" added; exponent forms ('e') and nan or
    // inf ('n') stay as printed.
    const bool plainInteger = !text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n');
    if (plainInteger)
        text += QStringLiteral(".0");
    return text;
}

QString TTSRequest::cacheKey() const
{
    return TTSProviderIDs::rawValue(voice.provider) + u':' + voice.id + u':' + TTSAudioFormats::rawValue(format) + u':'
        + formatSpeed(speed) + u':' + text;
}

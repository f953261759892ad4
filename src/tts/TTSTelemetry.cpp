/*
 * Turns speech actions into named analytics events with flat property maps and passes each to one
 * capture function that the app sets. Every event goes through capture, which drops it while no
 * function is set. The shared instance is made on first use.
 */
#include "tts/TTSTelemetry.h"

TTSTelemetry& TTSTelemetry::shared()
{
    static TTSTelemetry telemetry;
    return telemetry;
}

void TTSTelemetry::capture(const QString& event, const QVariantMap& properties) const
{
    if (m_capture)
        m_capture(event, properties);
}

void TTSTelemetry::playbackStarted(const TTSSource& source, const TTSRequest& request, bool cached) const
{
    // char_count is the text's length in UTF-16 code units, not in grapheme clusters.
    capture(QStringLiteral("tts_playback_started"),
            {{QStringLiteral("provider"), TTSProviderIDs::rawValue(request.voice.provider)},
             {QStringLiteral("voice"), request.voice.id},
             {QStringLiteral("speed"), request.speed},
             {QStringLiteral("source_kind"), TTSSource::rawValue(source.kind)},
             {QStringLiteral("char_count"), int(request.text.size())},
             {QStringLiteral("cached"), cached}});
}

void TTSTelemetry::playbackFailed(const TTSSource& source, const TTSVoice& voice, const QString& errorCode) const
{
    // Failures carry only the voice, not the request, plus an error code string chosen by the
    // caller.
    capture(QStringLiteral("tts_playback_failed"), {{QStringLiteral("provider"), TTSProviderIDs::rawValue(voice.provider)},
                                                    {QStringLiteral("voice"), voice.id},
                                                    {QStringLiteral("source_kind"), TTSSource::rawValue(source.kind)},
                                                    {QStringLiteral("error_code"), errorCode}});
}

void TTSTelemetry::voiceChanged(const std::optional<TTSVoice>& from, const TTSVoice& to) const
{
    // A first choice with no earlier voice sends empty strings for both from fields.
    capture(QStringLiteral("tts_voice_changed"),
            {{QStringLiteral("from_voice"), from ? from->id : QString()},
             {QStringLiteral("from_provider"), from ? TTSProviderIDs::rawValue(from->provider) : QString()},
             {QStringLiteral("to_voice"), to.id},
             {QStringLiteral("to_provider"), TTSProviderIDs::rawValue(to.provider)}});
}

void TTSTelemetry::speedChanged(double from, double to) const
{
    capture(QStringLiteral("tts_speed_changed"), {{QStringLiteral("from_speed"), from}, {QStringLiteral("to_speed"), to}});
}

void TTSTelemetry::formatChanged(const QString& from, const QString& to) const
{
    capture(QStringLiteral("tts_format_changed"),
            {{QStringLiteral("from_format"), from}, {QStringLiteral("to_format"), to}});
}

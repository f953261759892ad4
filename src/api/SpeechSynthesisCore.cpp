/*
 * Validates a speech request, resolves its voice and output format, and passes it to the speech
 * service. Every refusal and every caught exception becomes a Failure, and message() gives the
 * text the client sees. synthesize checks the input, its length and the speed before anything
 * else. It then awaits the voice list, resolves the voice, and picks a format with chooseFormat.
 * Only after all of that does it synthesize, so a refused request never reaches an engine.
 */
#include "api/SpeechSynthesisCore.h"

#include "api/APILimits.h"
#include "tts/VoiceResolver.h"

QString SpeechSynthesisCore::Failure::message() const
{
    switch (kind) {
    case Kind::unsupportedFormat:
        // With detail "mp3" this reads "can't produce mp3-format audio"; without a detail it says
        // "that" instead.
        return QStringLiteral("The local System voice can't produce %1-format audio. "
                              "Use format \"wav\" or \"m4a\", or select a cloud TTS voice (e.g. ElevenLabs) for MP3.")
            .arg(detail.value_or(QStringLiteral("that")));
    case Kind::synthesisFailed:
        return detail.value_or(QString());
    case Kind::emptyInput:
        return QStringLiteral("'input' must not be empty.");
    case Kind::noVoices:
        return QStringLiteral("No TTS voices are available. Configure a provider in Settings.");
    case Kind::inputTooLong:
        return QStringLiteral("'input' is longer than the limit of %1 characters.").arg(APILimits::maxSpeechCharacters);
    case Kind::speedOutOfRange:
        return QStringLiteral("'speed' must be between %1 and %2.")
            .arg(QString::number(SpeechSynthesisCore::minSpeed), QString::number(SpeechSynthesisCore::maxSpeed));
    }
    return {};
}

// Counts UTF-16 units but skips low surrogates, so a surrogate pair counts once: "a" followed by
// one character beyond U+FFFF is three units and counts as two.
qsizetype SpeechSynthesisCore::characterCount(const QString& text)
{
    qsizetype count = 0;
    for (const QChar c : text) {
        if (!c.isLowSurrogate())
            ++count;
    }
    return count;
}

namespace {

// The format a voice's engine is asked for, or nothing when the system
// voice cannot make the requested one.
std::optional<TTSAudioFormat> chooseFormat(const TTSVoice& voice, const std::optional<QString>& requested)
{
    // Names are lowered first, so "WAV" and "wav" choose the same format.
    const std::optional<QString> name = requested ? std::optional(requested->toLower()) : std::nullopt;
    // For any engine other than the system voice, no requested format, or a name fromRawValue does
    // not know, both come out as MP3.
    if (voice.provider != TTSProviderID::system) {
        if (!name)
            return TTSAudioFormat::mp3;
        return TTSAudioFormats::fromRawValue(*name).value_or(TTSAudioFormat::mp3);
    }
    // The system voice makes only WAV and M4A, and takes mp4 and aac as M4A. Anything else, "mp3"
    // included, gets nothing, which leads to an unsupportedFormat failure.
    if (!name || *name == QLatin1String("wav"))
        return TTSAudioFormat::wav;
    if (*name == QLatin1String("m4a") || *name == QLatin1String("mp4") || *name == QLatin1String("aac"))
        return TTSAudioFormat::m4a;
    return std::nullopt;
}

}  // namespace

QCoro::Task<SpeechSynthesisCore::Outcome> SpeechSynthesisCore::synthesize(QString input,
                                                                          std::optional<QString> requestedVoice,
                                                                          std::optional<QString> responseFormat,
                                                                          double speed, Delivery delivery)
{
    if (input.trimmed().isEmpty())
        co_return Outcome(Failure{Failure::Kind::emptyInput, std::nullopt});
    if (characterCount(input) > APILimits::maxSpeechCharacters)
        co_return Outcome(Failure{Failure::Kind::inputTooLong, std::nullopt});
    // Written as a negated range test so that a NaN speed, which fails both comparisons, is
    // refused as well.
    if (!(speed >= minSpeed && speed <= maxSpeed))
        co_return Outcome(Failure{Failure::Kind::speedOutOfRange, std::nullopt});

    QCoro::Task<QList<TTSVoice>> listing = m_catalog.voices();
    const QList<TTSVoice> voices = co_await listing;
    const std::optional<TTSVoice> voice =
        VoiceResolver::resolve(requestedVoice.value_or(QStringLiteral("system")), voices);
    if (!voice)
        co_return Outcome(Failure{Failure::Kind::noVoices, std::nullopt});

    const std::optional<TTSAudioFormat> format = chooseFormat(*voice, responseFormat);
    if (!format) {
        // chooseFormat returns nothing only when a format was requested, so responseFormat holds a
        // value here. Its lowered name becomes the failure's detail.
        const QString name = responseFormat->toLower();
        co_return Outcome(Failure{Failure::Kind::unsupportedFormat, name});
    }

    std::optional<QString> failure;
    std::optional<SynthesizedAudio> audio;
    // An exception thrown while starting or awaiting the synthesis becomes a synthesisFailed
    // outcome. It carries the exception's what() text, or a fixed text for exceptions not derived
    // from std::exception.
    try {
        QCoro::Task<SynthesizedAudio> synthesis = delivery == Delivery::streamed
            ? m_speech.synthesizeStreamed(input, *voice, speed, *format)
            : m_speech.synthesize(input, *voice, speed, *format);
        audio = co_await synthesis;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("The operation couldn't be completed.");
    }
    if (failure)
        co_return Outcome(Failure{Failure::Kind::synthesisFailed, failure});
    co_return Outcome(std::move(*audio));
}

QString SpeechSynthesisCore::fileExtension(const QString& contentType)
{
    const QString type = contentType.toLower();
    // The whole lowered string is compared, so "Audio/WAV" gives "wav", but a media type that
    // carries parameters falls through to "audio".
    if (type == QLatin1String("audio/wav") || type == QLatin1String("audio/x-wav"))
        return QStringLiteral("wav");
    if (type == QLatin1String("audio/mp4") || type == QLatin1String("audio/aac") || type == QLatin1String("audio/x-m4a"))
        return QStringLiteral("m4a");
    if (type == QLatin1String("audio/mpeg") || type == QLatin1String("audio/mp3"))
        return QStringLiteral("mp3");
    return QStringLiteral("audio");
}

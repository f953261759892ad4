#pragma once

#include "api/APIServices.h"

#include <QString>

#include <optional>
#include <variant>

// The one path from a speech request to audio, shared by POST
// /v1/audio/speech and the MCP speak tool so both refuse the same inputs
// with the same texts.
class SpeechSynthesisCore {
public:
    struct Failure {
        enum class Kind { unsupportedFormat, synthesisFailed, emptyInput, noVoices, inputTooLong, speedOutOfRange };
        Kind kind = Kind::synthesisFailed;
        std::optional<QString> detail;  // the requested format, or the service's text

        bool operator==(const Failure&) const = default;
        QString message() const;
    };
    using Outcome = std::variant<SynthesizedAudio, Failure>;

    SpeechSynthesisCore(APISpeechService& speech, APICatalog& catalog) : m_speech(speech), m_catalog(catalog) {}

    // How the audio is wanted: whole, or streamed while it is rendered where
    // the engine can.
    enum class Delivery { whole, streamed };

    // Never throws: every refusal is a Failure.
    QCoro::Task<Outcome> synthesize(QString input, std::optional<QString> requestedVoice,
                                    std::optional<QString> responseFormat, double speed,
                                    Delivery delivery = Delivery::whole);

    // The speed multipliers accepted; beyond them engines either refuse or
    // produce nothing useful (or endless audio at the slow end).
    static constexpr double minSpeed = 0.25;
    static constexpr double maxSpeed = 4.0;
    // Characters (Unicode code points) of the input, the measure of the
    // input limit.
    static qsizetype characterCount(const QString& text);

    // "wav", "m4a", "mp3", or "audio" for any other media type.
    static QString fileExtension(const QString& contentType);

private:
    APISpeechService& m_speech;
    APICatalog& m_catalog;
};

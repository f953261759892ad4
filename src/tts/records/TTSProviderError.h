#pragma once

#include "tts/records/TTSAudioFormat.h"
#include "tts/records/TTSProviderID.h"

#include <QString>

#include <exception>

// The failure of a text-to-speech provider. Every case carries the provider;
// the other fields are read only by the cases named beside them.
class TTSProviderError : public std::exception {
public:
    enum class Kind {
        missingAPIKey,
        keyUnanswered,           // the keyring did not answer when the key was read
        invalidAPIKey,
        voiceUnavailable,        // voiceID
        rateLimited,
        serverError,             // status
        badRequest,              // message
        networkOffline,
        timedOut,
        responseDecodingFailed,  // message
        unsupportedFormat,       // format
    };

    static TTSProviderError missingAPIKey(TTSProviderID provider);
    static TTSProviderError keyUnanswered(TTSProviderID provider);
    static TTSProviderError invalidAPIKey(TTSProviderID provider);
    static TTSProviderError voiceUnavailable(const QString& voiceID, TTSProviderID provider);
    static TTSProviderError rateLimited(TTSProviderID provider);
    static TTSProviderError serverError(TTSProviderID provider, int status);
    static TTSProviderError badRequest(TTSProviderID provider, const QString& message);
    static TTSProviderError networkOffline(TTSProviderID provider);
    static TTSProviderError timedOut(TTSProviderID provider);
    static TTSProviderError responseDecodingFailed(TTSProviderID provider, const QString& message);
    static TTSProviderError unsupportedFormat(TTSAudioFormat format, TTSProviderID provider);

    Kind kind() const { return m_kind; }
    TTSProviderID provider() const { return m_provider; }
    const QString& voiceID() const { return m_text; }
    const QString& message() const { return m_text; }
    int status() const { return m_status; }
    TTSAudioFormat format() const { return m_format; }

    // The error's own text, as logged and shown where a plain text is needed.
    QString errorDescription() const;
    // snake_case code for logs and analytics, e.g. "server_error_503".
    QString telemetryCode() const;
    // Rate limits, server errors, lost connections and time-outs pass.
    bool isTransient() const;

    const char* what() const noexcept override { return "TTSProviderError"; }

private:
    TTSProviderError(Kind kind, TTSProviderID provider) : m_kind(kind), m_provider(provider) {}

    Kind m_kind;
    TTSProviderID m_provider;
    QString m_text;  // voice id or provider message
    int m_status = 0;
    TTSAudioFormat m_format = TTSAudioFormat::mp3;
};

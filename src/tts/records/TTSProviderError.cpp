/*
 * Builds provider errors through named factories and turns them into user text, a telemetry code
 * and a retry verdict. Each factory sets the kind and provider through the private constructor and
 * fills at most one extra field: the shared text for a voice id or message, the status for server
 * errors, or the format. errorDescription and telemetryCode switch on the kind and read only the
 * field that kind's factory filled.
 */
#include "tts/records/TTSProviderError.h"

TTSProviderError TTSProviderError::missingAPIKey(TTSProviderID provider)
{
    return {Kind::missingAPIKey, provider};
}

TTSProviderError TTSProviderError::keyUnanswered(TTSProviderID provider)
{
    return {Kind::keyUnanswered, provider};
}

TTSProviderError TTSProviderError::invalidAPIKey(TTSProviderID provider)
{
    return {Kind::invalidAPIKey, provider};
}

TTSProviderError TTSProviderError::voiceUnavailable(const QString& voiceID, TTSProviderID provider)
{
    TTSProviderError error(Kind::voiceUnavailable, provider);
    // The voice id goes into the same text field that message() reads, so voiceID() and message()
    // return the same string.
    error.m_text = voiceID;
    return error;
}

TTSProviderError TTSProviderError::rateLimited(TTSProviderID provider)
{
    return {Kind::rateLimited, provider};
}

TTSProviderError TTSProviderError::serverError(TTSProviderID provider, int status)
{
    TTSProviderError error(Kind::serverError, provider);
    // Only telemetryCode reports the status, e.g. 503 gives "server_error_503"; errorDescription
    // does not show it.
    error.m_status = status;
    return error;
}

TTSProviderError TTSProviderError::badRequest(TTSProviderID provider, const QString& message)
{
    TTSProviderError error(Kind::badRequest, provider);
    error.m_text = message;
    return error;
}

TTSProviderError TTSProviderError::networkOffline(TTSProviderID provider)
{
    return {Kind::networkOffline, provider};
}

TTSProviderError TTSProviderError::timedOut(TTSProviderID provider)
{
    return {Kind::timedOut, provider};
}

TTSProviderError TTSProviderError::responseDecodingFailed(TTSProviderID provider, const QString& message)
{
    TTSProviderError error(Kind::responseDecodingFailed, provider);
    error.m_text = message;
    return error;
}

TTSProviderError TTSProviderError::unsupportedFormat(TTSAudioFormat format, TTSProviderID provider)
{
    TTSProviderError error(Kind::unsupportedFormat, provider);
    error.m_format = format;
    return error;
}

QString TTSProviderError::errorDescription() const
{
    // Each text starts with or embeds the provider's display name, e.g. "Deepgram Aura didn't
    // respond in time. Try again."
    const QString name = TTSProviderIDs::displayName(m_provider);
    switch (m_kind) {
    case Kind::missingAPIKey: return name + QStringLiteral(" API key is missing. Add it in Settings > Speech.");
    case Kind::keyUnanswered:
        return QStringLiteral("The keyring did not answer, so the stored ") + name
            + QStringLiteral(" key could not be read. Unlock the keyring, then try again.");
    case Kind::invalidAPIKey: return name + QStringLiteral(" API key is invalid or expired.");
    case Kind::voiceUnavailable:
        return QStringLiteral("Voice '") + m_text + QStringLiteral("' is unavailable on ") + name
            + QStringLiteral(". Pick a different voice.");
    case Kind::rateLimited: return name + QStringLiteral(" is rate limiting requests. Try again shortly.");
    case Kind::serverError:
        return name + QStringLiteral(" is having trouble. Try again shortly, or switch providers in Settings > Voice.");
    case Kind::badRequest: return name + QStringLiteral(" rejected the request: ") + m_text;
    case Kind::networkOffline: return QStringLiteral("Can't reach ") + name + QStringLiteral(". Check your internet connection.");
    case Kind::timedOut: return name + QStringLiteral(" didn't respond in time. Try again.");
    case Kind::responseDecodingFailed: return name + QStringLiteral(" returned an unexpected response: ") + m_text;
    case Kind::unsupportedFormat:
        // The format's raw name in upper case, so wav reads "... doesn't support WAV output."
        return name + QStringLiteral(" doesn't support ") + TTSAudioFormats::rawValue(m_format).toUpper()
            + QStringLiteral(" output.");
    }
    // Reached only for a kind value no case matches, giving an empty string.
    return {};
}

QString TTSProviderError::telemetryCode() const
{
    switch (m_kind) {
    case Kind::missingAPIKey: return QStringLiteral("missing_api_key");
    case Kind::keyUnanswered: return QStringLiteral("keyring_unanswered");
    case Kind::invalidAPIKey: return QStringLiteral("invalid_api_key");
    case Kind::voiceUnavailable: return QStringLiteral("voice_unavailable");
    case Kind::rateLimited: return QStringLiteral("rate_limited");
    // Server errors are the only kind whose code has a varying part; every other code is a fixed
    // string.
    case Kind::serverError: return QStringLiteral("server_error_") + QString::number(m_status);
    case Kind::badRequest: return QStringLiteral("bad_request");
    case Kind::networkOffline: return QStringLiteral("network_offline");
    case Kind::timedOut: return QStringLiteral("timed_out");
    case Kind::responseDecodingFailed: return QStringLiteral("decoding_failed");
    case Kind::unsupportedFormat: return QStringLiteral("unsupported_format");
    }
    return {};
}

bool TTSProviderError::isTransient() const
{
    // Every other kind, such as an invalid key or a bad request, gives false.
    return m_kind == Kind::rateLimited || m_kind == Kind::serverError || m_kind == Kind::networkOffline
        || m_kind == Kind::timedOut;
}

#include "tts/records/TTSProviderError.h"

TTSProviderError TTSProviderError::missingAPIKey(TTSProviderID provider)
{
    return {Kind::missingAPIKey, provider};
}

TTSProviderError TTSProviderError::invalidAPIKey(TTSProviderID provider)
{
    return {Kind::invalidAPIKey, provider};
}

TTSProviderError TTSProviderError::voiceUnavailable(const QString& voiceID, TTSProviderID provider)
{
    TTSProviderError error(Kind::voiceUnavailable, provider);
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

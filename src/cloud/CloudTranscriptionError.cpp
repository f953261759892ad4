/*
 * Builds the cloud speech errors and renders their user text. Each named factory fills one Kind
 * through the private constructor. That constructor renders errorDescription once and keeps it as
 * UTF-8, so what() hands out a pointer that lives as long as the error. isTransient splits the
 * kinds for the retry loop. cloudFailureText picks the user text out of any caught std::exception,
 * or gives none when the error is of another type.
 */
#include "cloud/CloudTranscriptionError.h"

CloudTranscriptionError::CloudTranscriptionError(Kind kind, QString subject, int status)
    : m_kind(kind), m_subject(std::move(subject)), m_status(status)
{
    // Cached here because what() is noexcept and returns a raw pointer; building the text on each
    // call would leave nothing alive for that pointer to refer to.
    m_what = errorDescription().toUtf8();
}

CloudTranscriptionError CloudTranscriptionError::missingAPIKey(const QString& provider)
{
    return {Kind::missingAPIKey, provider};
}

CloudTranscriptionError CloudTranscriptionError::invalidAPIKey(const QString& provider)
{
    return {Kind::invalidAPIKey, provider};
}

CloudTranscriptionError CloudTranscriptionError::outOfCredits(const QString& provider)
{
    return {Kind::outOfCredits, provider};
}

CloudTranscriptionError CloudTranscriptionError::modelUnavailable(const QString& model)
{
    return {Kind::modelUnavailable, model};
}

CloudTranscriptionError CloudTranscriptionError::rateLimited(const QString& provider)
{
    return {Kind::rateLimited, provider};
}

CloudTranscriptionError CloudTranscriptionError::serverError(const QString& provider, int status)
{
    // The only factory that passes a status; every other kind keeps the constructor's default of
    // 0.
    return {Kind::serverError, provider, status};
}

CloudTranscriptionError CloudTranscriptionError::networkOffline(const QString& provider)
{
    return {Kind::networkOffline, provider};
}

CloudTranscriptionError CloudTranscriptionError::timedOut(const QString& provider)
{
    return {Kind::timedOut, provider};
}

CloudTranscriptionError CloudTranscriptionError::requestFailed(const QString& message)
{
    // The message becomes the subject, and errorDescription returns it unchanged, so callers must
    // pass a finished sentence.
    return {Kind::requestFailed, message};
}

QString CloudTranscriptionError::errorDescription() const
{
    const QString& s = m_subject;
    switch (m_kind) {
    case Kind::missingAPIKey:
        return s + QStringLiteral(" API key is missing. Add it in Settings > Speech.");
    case Kind::invalidAPIKey:
        return s + QStringLiteral(" API key is invalid or expired.");
    case Kind::outOfCredits:
        return s + QStringLiteral(" has no credits available.");
    case Kind::modelUnavailable:
        return s + QStringLiteral(" is not available for this API key.");
    case Kind::rateLimited:
        return s + QStringLiteral(" is rate limiting transcription requests. Please wait a moment and try again.");
    case Kind::serverError:
        return s + QStringLiteral(" is having trouble. Try again shortly, or switch providers in Settings > Speech.");
    case Kind::networkOffline:
        // The only kind whose subject is not at the start of the text: a provider named X gives
        // "Can't reach X. Check your internet connection."
        return QStringLiteral("Can't reach ") + s + QStringLiteral(". Check your internet connection.");
    case Kind::timedOut:
        return s + QStringLiteral(" didn't respond in time. Try again.");
    case Kind::requestFailed:
        return s;
    }
    // Reached only by a Kind value outside the enumerators, such as one cast from an int; the bare
    // subject is then the text.
    return s;
}

bool CloudTranscriptionError::isTransient() const
{
    // These four kinds are the only ones withRetry tries again. Missing or refused keys, credits,
    // models and requestFailed end the loop at once.
    switch (m_kind) {
    case Kind::rateLimited:
    case Kind::serverError:
    case Kind::networkOffline:
    case Kind::timedOut:
        return true;
    default:
        return false;
    }
}

CloudDecodingError::CloudDecodingError(const QString& description)
    : std::runtime_error(description.toUtf8().toStdString())
{
}

CloudKeyUnansweredError::CloudKeyUnansweredError(const QString& provider)
    : std::runtime_error(QStringLiteral("The keyring did not answer when Wendle read the %1 API key. Unlock the "
                                        "keyring, then retry.")
                             .arg(provider)
                             .toStdString())
    , m_provider(provider)
{
}

std::optional<QString> cloudFailureText(const std::exception& error)
{
    if (const auto* cloud = dynamic_cast<const CloudTranscriptionError*>(&error)) {
        QString text = cloud->errorDescription();
        // Only requestFailed built from an empty message gives empty text, since every other kind
        // adds its own words. That case falls through and, not being a keyring error, ends as
        // nullopt.
        if (!text.isEmpty())
            return text;
    }
    if (const auto* unanswered = dynamic_cast<const CloudKeyUnansweredError*>(&error))
        return QString::fromUtf8(unanswered->what());
    return std::nullopt;
}

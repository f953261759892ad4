/*
 * Maps failed language-model requests to LLMError. A Qt network error first becomes a URL error
 * code. A transport failure or an HTTP reply is then sorted into a user-actionable or a transient
 * failure. For an HTTP reply the body's wording is checked before the status, so a recognized
 * phrase decides the kind whatever the status is. For transport failures, only the Ollama provider
 * turns an unreachable host into something the user must fix.
 */
#include "app/LLMErrorClassifier.h"

URLError URLError::fromNetworkError(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply::NetworkError;
    // Each Qt error is folded onto the nearest URL error, and each proxy variant lands on the same
    // code as its direct counterpart. Any unlisted error becomes unknown (-1).
    switch (error) {
    case E::ConnectionRefusedError:
    case E::ProxyConnectionRefusedError: return {cannotConnectToHost};
    case E::HostNotFoundError:
    case E::ProxyNotFoundError: return {cannotFindHost};
    case E::TimeoutError:
    case E::ProxyTimeoutError: return {timedOut};
    case E::RemoteHostClosedError:
    case E::ProxyConnectionClosedError: return {networkConnectionLost};
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError: return {notConnectedToInternet};
    case E::BackgroundRequestNotAllowedError: return {dataNotAllowed};
    case E::OperationCanceledError: return {cancelled};
    case E::SslHandshakeFailedError: return {secureConnectionFailed};
    case E::ProtocolUnknownError: return {unsupportedURL};
    case E::ProtocolInvalidOperationError:
    case E::ProtocolFailure: return {badServerResponse};
    default: return {unknown};
    }
}

namespace LLMErrorClassifier {
namespace {

QString httpText(int status)
{
    return QStringLiteral("HTTP ") + QString::number(status);
}

QString urlErrorText(int code)
{
    return QStringLiteral("URLError(") + QString::number(code) + QStringLiteral(")");
}

}  // namespace

LLMError classify(LLMProvider provider, int status, const std::optional<QString>& body, const QString& model)
{
    if (body) {
        // Lowercased once so the phrases below match in any case. For example, a body containing
        // "Quota Exceeded" reads as out of credits even when the status is 429.
        const QString text = body->toLower();
        const auto mentions = [&](const char* a, const char* b) {
            return text.contains(QLatin1String(a)) || text.contains(QLatin1String(b));
        };
        // When a body mentions several phrases, order decides: quota is checked before the key and
        // the model, and the first match wins.
        if (mentions("insufficient_quota", "quota exceeded"))
            return LLMError::userActionable(UserFacingError::outOfCredits(provider));
        if (mentions("invalid_api_key", "incorrect api key"))
            return LLMError::userActionable(UserFacingError::invalidAPIKey(provider));
        if (mentions("model_not_found", "does not exist"))
            return LLMError::userActionable(UserFacingError::modelNotAvailable(model, provider));
    }
    switch (status) {
    case 400:
    case 404: return LLMError::userActionable(UserFacingError::modelNotAvailable(model, provider));
    case 401:
    case 403: return LLMError::userActionable(UserFacingError::invalidAPIKey(provider));
    case 402: return LLMError::userActionable(UserFacingError::outOfCredits(provider));
    case 408: return LLMError::transient(TransientReason::timeout, httpText(status));
    case 429: return LLMError::transient(TransientReason::rateLimit, httpText(status));
    default: break;
    }
    // Any 5xx, such as 503, reads as a server error with the text "HTTP 503". Every other unlisted
    // status, including 2xx or 0, is transient with reason unknown.
    if (status >= 500 && status <= 599)
        return LLMError::transient(TransientReason::serverError, httpText(status));
    return LLMError::transient(TransientReason::unknown, httpText(status));
}

LLMError classify(URLError urlError, LLMProvider provider, const std::optional<QString>& host)
{
    switch (urlError.code) {
    case URLError::notConnectedToInternet:
    case URLError::networkConnectionLost:
    case URLError::dataNotAllowed:
        return LLMError::transient(TransientReason::networkOffline, urlErrorText(urlError.code));
    case URLError::timedOut:
        // Unlike the other cases, this log text names the case rather than the number.
        return LLMError::transient(TransientReason::timeout, QStringLiteral("URLError(timedOut)"));
    case URLError::cannotConnectToHost:
    case URLError::cannotFindHost:
    case URLError::dnsLookupFailed:
        if (provider == LLMProvider::ollama) {
            // A blank host setting would read "at ." in the message.
            const bool hasHost = host && !host->trimmed().isEmpty();
            return LLMError::userActionable(UserFacingError::ollamaNotRunning(hasHost ? *host : loopbackHostName));
        }
        return LLMError::transient(TransientReason::networkOffline, urlErrorText(urlError.code));
    default:
        return LLMError::transient(TransientReason::unknown, urlErrorText(urlError.code));
    }
}

}  // namespace LLMErrorClassifier

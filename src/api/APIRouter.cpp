/*
 * Decides, for each request, whether it needs the bearer token and which handler answers it. Four
 * GET paths are public; every other request must present a token that matches the current one,
 * read asynchronously from the owner's sources on each check and compared in constant time.
 * admit() applies the same rule to a request's header alone and sets how large a body its route
 * may send; handle() checks the token again on the full request before dispatching to the MCP or
 * REST handlers. A keyring that has not produced a token gives a 503 with Retry-After instead of a
 * 401.
 */
#include "api/APIRouter.h"

#include "api/APILimits.h"
#include "api/OpenAPIDocument.h"
#include "base/FileDescriptor.h"
#include "base/ConstantTimeCompare.h"

#include <QCoroFuture>
#include <QFile>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool isPublic(const APIRequest& request)
{
    // Method and path must match exactly, so "HEAD /health" or "/health/" still needs the token.
    static const QStringList paths{QStringLiteral("/health"), QStringLiteral("/openapi.json"), QStringLiteral("/docs"),
                                   QStringLiteral("/docs/scalar.js")};
    return request.method == QLatin1String("GET") && paths.contains(request.path);
}

// How long a client is asked to wait before trying again while the keyring
// keeps the token from being checked.
constexpr int tokenUnknownRetrySeconds = 10;

APIResponse unauthorised()
{
    return APIResponse::error(401, QStringLiteral("Missing or invalid bearer token."), QStringLiteral("auth_error"),
                              QStringLiteral("unauthorized"));
}

// The keyring holds the token and did not answer (locked, or not at all
// yet): no token can be checked until it does. Said at once, as a state of
// this server that passes, so a client waits and tries again rather than
// doubt its token.
APIResponse tokenUnknown(bool keyringLocked)
{
    APIResponse response = APIResponse::error(
        503,
        keyringLocked
            ? QStringLiteral("The keyring that keeps Wendle's API token is locked, so no token can be checked until "
                             "it is unlocked. Unlock it (Unlock keyring on Wendle's Local API page) and try again.")
            : QStringLiteral("The keyring that keeps Wendle's API token did not answer, so no token can be checked "
                             "yet. Try again shortly."),
        QStringLiteral("server_error"), keyringLocked ? QStringLiteral("keyring_locked") : QStringLiteral("keyring_unavailable"));
    response.headers.insert(QStringLiteral("Retry-After"), QString::number(tokenUnknownRetrySeconds));
    return response;
}

// The explorer script as a reply sent from its file; nothing when it cannot be opened.
std::optional<APIResponse> scriptReply(const std::optional<QString>& path)
{
    if (!path)
        return std::nullopt;
    // O_CLOEXEC keeps the descriptor from passing to child processes the app may start.
    FileDescriptor file(::open(QFile::encodeName(*path).constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // The checks use fstat on the descriptor already opened, so type and size describe the very
    // file that will be sent; a directory or other non-regular file is refused.
    if (!file.isValid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    APIResponse response;
    response.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/javascript"));
    // The size is taken once at open time; the reply sends that many bytes.
    response.fileSize = info.st_size;
    response.file = std::make_shared<const FileDescriptor>(std::move(file));
    return response;
}

}  // namespace

QCoro::Task<QString> APIRouter::currentToken()
{
    QFuture<QString> reading = m_sources.token();
    // Awaiting the future suspends this coroutine without holding a thread while the token is
    // read.
    QString token = co_await reading;
    co_return token;
}

QCoro::Task<std::optional<APIResponse>> APIRouter::refusal(std::optional<QString> presented)
{
    // A request without a bearer header is refused at once, without the token being read.
    if (!presented)
        co_return unauthorised();
    QCoro::Task<QString> reading = currentToken();
    const QString expected = co_await reading;
    // An empty expected token (the keyring did not answer) matches nothing.
    if (expected.isEmpty())
        co_return tokenUnknown(m_sources.keyringLocked && m_sources.keyringLocked());
    // The comparison takes the same time wherever the bytes first differ, so timing shows nothing
    // about how much of a guess was right.
    if (!ConstantTimeCompare::equals(presented->toUtf8(), expected.toUtf8()))
        co_return unauthorised();
    co_return std::nullopt;
}

// Case matters: "POST /mcp" gets maxMCPBodyBytes, while "post /mcp" or "GET /v1/models" gets
// maxOtherBodyBytes.
qint64 APIRouter::bodyLimit(const QString& method, const QString& path)
{
    if (method == QLatin1String("POST")) {
        if (path == QLatin1String("/v1/audio/transcriptions"))
            return APILimits::maxBodyBytes;
        if (path == QLatin1String("/mcp"))
            return APILimits::maxMCPBodyBytes;
        if (path == QLatin1String("/v1/audio/speech"))
            return APILimits::maxSpeechBodyBytes;
    }
    return APILimits::maxOtherBodyBytes;
}

QCoro::Task<APIAdmission> APIRouter::admit(APIRequest head)
{
    APIAdmission admission;
    // Public routes are admitted without a token check and take the smallest general body limit.
    admission.maxBodyBytes = APILimits::maxOtherBodyBytes;
    if (isPublic(head))
        co_return admission;
    QCoro::Task<std::optional<APIResponse>> checking = refusal(head.bearerToken());
    std::optional<APIResponse> refused = co_await checking;
    if (refused) {
        admission.refusal = std::move(*refused);
        // A refused request may send no body; its refusal is the reply.
        admission.maxBodyBytes = 0;
        co_return admission;
    }
    admission.maxBodyBytes = bodyLimit(head.method, head.path);
    co_return admission;
}

QCoro::Task<APIResponse> APIRouter::handle(APIRequest request)
{
    // Public pages are answered before any token check; a GET to another path falls through to the
    // check below.
    if (request.method == QLatin1String("GET")) {
        if (request.path == QLatin1String("/health"))
            co_return APIResponse::json(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
        if (request.path == QLatin1String("/openapi.json")) {
            APIResponse response;
            response.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
            // The document is built on each request with the port currently configured.
            response.body = OpenAPIDocument::json(m_sources.port());
            co_return response;
        }
        if (request.path == QLatin1String("/docs")) {
            // No token on a page anyone may fetch: the app's own view passes
            // it in the address fragment, which never reaches a server, and a
            // browser asks for it.
            APIResponse response;
            response.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("text/html; charset=utf-8"));
            response.body = OpenAPIDocument::docsHTML().toUtf8();
            co_return response;
        }
        if (request.path == QLatin1String("/docs/scalar.js")) {
            // When the script is missing or cannot be opened, a 404 follows instead of an empty
            // reply.
            if (std::optional<APIResponse> script = scriptReply(m_sources.scalarAsset()))
                co_return std::move(*script);
            co_return APIResponse::error(404, QStringLiteral("Explorer asset missing."), QStringLiteral("not_found"),
                                         QStringLiteral("no_asset"));
        }
    }

    // The token is checked again here, whatever admit() decided on the header.
    QCoro::Task<std::optional<APIResponse>> checking = refusal(request.bearerToken());
    std::optional<APIResponse> refused = co_await checking;
    if (refused)
        co_return std::move(*refused);

    // These references into the request are read only before it is moved, since every branch that
    // moves it returns.
    const QString& method = request.method;
    const QString& path = request.path;
    if (method == QLatin1String("POST") && path == QLatin1String("/mcp")) {
        QCoro::Task<APIResponse> answer = m_mcp.handle(std::move(request));
        co_return co_await answer;
    }
    if (method == QLatin1String("POST") && path == QLatin1String("/v1/audio/transcriptions")) {
        QCoro::Task<APIResponse> answer = m_handlers.transcriptions(std::move(request));
        co_return co_await answer;
    }
    if (method == QLatin1String("POST") && path == QLatin1String("/v1/audio/speech")) {
        QCoro::Task<APIResponse> answer = m_handlers.speech(std::move(request));
        co_return co_await answer;
    }
    if (method == QLatin1String("GET") && path == QLatin1String("/v1/models")) {
        QCoro::Task<APIResponse> answer = m_handlers.models();
        co_return co_await answer;
    }
    if (method == QLatin1String("GET") && path == QLatin1String("/v1/voices")) {
        QCoro::Task<APIResponse> answer = m_handlers.voices();
        co_return co_await answer;
    }
    // Answered directly with the app version, without awaiting anything.
    if (method == QLatin1String("GET") && path == QLatin1String("/v1/info"))
        co_return APIHandlers::info(m_sources.appVersion());
    co_return APIResponse::error(404, QStringLiteral("No route for %1 %2.").arg(method, path), QStringLiteral("not_found"),
                                 QStringLiteral("unknown_route"));
}

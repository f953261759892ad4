#include "api/APIRouter.h"

#include "api/OpenAPIDocument.h"
#include "base/ConstantTimeCompare.h"
#include "models/OffThreadResult.h"

#include <QCoroFuture>
#include <QJsonObject>

QCoro::Task<QString> APIRouter::currentToken()
{
    if (m_sources.knownToken) {
        if (std::optional<QString> known = m_sources.knownToken())
            co_return *known;
    }
    QFuture<OffThreadResult<QString>> reading = runOffThread(m_sources.token);
    OffThreadResult<QString> result = co_await reading;
    QString token = result.take();
    co_return token;
}

QCoro::Task<APIResponse> APIRouter::handle(APIRequest request)
{
    if (request.method == QLatin1String("GET")) {
        if (request.path == QLatin1String("/health"))
            co_return APIResponse::json(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
        if (request.path == QLatin1String("/openapi.json")) {
            APIResponse response;
            response.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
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
            QFuture<OffThreadResult<std::optional<QByteArray>>> reading = runOffThread(m_sources.scalarAsset);
            OffThreadResult<std::optional<QByteArray>> asset = co_await reading;
            std::optional<QByteArray> script = asset.take();
            if (!script) {
                co_return APIResponse::error(404, QStringLiteral("Explorer asset missing."), QStringLiteral("not_found"),
                                             QStringLiteral("no_asset"));
            }
            APIResponse response;
            response.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/javascript"));
            response.body = std::move(*script);
            co_return response;
        }
    }

    const std::optional<QString> presented = request.bearerToken();
    bool authorised = false;
    if (presented) {
        QCoro::Task<QString> reading = currentToken();
        const QString expected = co_await reading;
        // An empty expected token (a wait that ran out) matches nothing.
        authorised = !expected.isEmpty() && ConstantTimeCompare::equals(presented->toUtf8(), expected.toUtf8());
    }
    if (!authorised) {
        co_return APIResponse::error(401, QStringLiteral("Missing or invalid bearer token."), QStringLiteral("auth_error"),
                                     QStringLiteral("unauthorized"));
    }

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
    if (method == QLatin1String("GET") && path == QLatin1String("/v1/info"))
        co_return APIHandlers::info(m_sources.appVersion());
    co_return APIResponse::error(404, QStringLiteral("No route for %1 %2.").arg(method, path), QStringLiteral("not_found"),
                                 QStringLiteral("unknown_route"));
}

#pragma once

#include "api/APIHandlers.h"
#include "api/LocalAPIServer.h"
#include "api/MCPHandler.h"

#include <QByteArray>
#include <QFuture>
#include <QCoroTask>

#include <functional>
#include <optional>

// What the router reads from its owner, for every request, so a token made
// or regenerated elsewhere applies to the very next request.
struct APIRouterSources {
    // The current token once it is known (made and stored when none
    // exists), empty when the keyring did not answer; a request waits for
    // it without holding a thread.
    std::function<QFuture<QString>()> token;
    std::function<quint16()> port;
    std::function<QString()> appVersion;
    // Where the API explorer script lies; nothing when it is missing. It is
    // sent from the file, never held in memory per request.
    std::function<std::optional<QString>()> scalarAsset;
    // Why the token is not known: the keyring is locked (rather than slow
    // or absent). Asked only then; none: not locked.
    std::function<bool()> keyringLocked;
};

// Maps one request to one reply: four public pages (none of which carries
// the token), then the bearer token, then the REST and MCP endpoints.
// Methods and paths are compared exactly. The same rules judge a request
// from its header alone, before its body is read (admit()): without the
// token it is refused there, and each route takes a body only as large as
// it needs.
class APIRouter {
public:
    APIRouter(APIHandlers& handlers, MCPHandler& mcp, APIRouterSources sources)
        : m_handlers(handlers), m_mcp(mcp), m_sources(std::move(sources))
    {
    }

    QCoro::Task<APIResponse> handle(APIRequest request);
    // The request's header alone: refused without a valid token (unless the
    // route is public), else admitted with the body limit of its route.
    QCoro::Task<APIAdmission> admit(APIRequest head);
    // The largest body the route of `method` and `path` takes.
    static qint64 bodyLimit(const QString& method, const QString& path);

private:
    QCoro::Task<QString> currentToken();
    // Nothing when the presented bearer token is the current one, else the 401 to send.
    QCoro::Task<std::optional<APIResponse>> refusal(std::optional<QString> presented);

    APIHandlers& m_handlers;
    MCPHandler& m_mcp;
    APIRouterSources m_sources;
};

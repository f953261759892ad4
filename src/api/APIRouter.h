#pragma once

#include "api/APIHandlers.h"
#include "api/MCPHandler.h"

#include <QByteArray>
#include <QCoroTask>

#include <functional>
#include <optional>

// What the router reads from its owner, for every request, so a token made
// or regenerated elsewhere applies to the very next request.
struct APIRouterSources {
    // The current token, made and stored when none exists. Blocking (the
    // keychain) until first known: called on the thread pool.
    std::function<QString()> token;
    std::function<quint16()> port;
    std::function<QString()> appVersion;
    // The API explorer script; nothing when it is missing. Blocking.
    std::function<std::optional<QByteArray>()> scalarAsset;
    // The token when it is already known, without blocking; when it gives
    // nothing (or is not set) `token` is asked.
    std::function<std::optional<QString>()> knownToken;
};

// Maps one request to one reply: four public pages (none of which carries
// the token), then the bearer token, then the REST and MCP endpoints.
// Methods and paths are compared exactly.
class APIRouter {
public:
    APIRouter(APIHandlers& handlers, MCPHandler& mcp, APIRouterSources sources)
        : m_handlers(handlers), m_mcp(mcp), m_sources(std::move(sources))
    {
    }

    QCoro::Task<APIResponse> handle(APIRequest request);

private:
    QCoro::Task<QString> currentToken();

    APIHandlers& m_handlers;
    MCPHandler& m_mcp;
    APIRouterSources m_sources;
};

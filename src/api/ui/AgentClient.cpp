/*
 * Maps each AgentClient value to its stored name, its display label, the line shown above its
 * snippet and the snippet itself. Every function switches over all three values and falls through
 * to an empty string for any value outside them.
 */
#include "api/ui/AgentClient.h"

namespace AgentClients {

QList<AgentClient> all()
{
    // Listed in the enum's declared order, so a value's position in this list equals its int
    // value: the first is 0, the last 2.
    return {AgentClient::claudeCode, AgentClient::codex, AgentClient::cursor};
}

QString rawValue(AgentClient client)
{
    switch (client) {
    case AgentClient::claudeCode: return QStringLiteral("claudeCode");
    case AgentClient::codex: return QStringLiteral("codex");
    case AgentClient::cursor: return QStringLiteral("cursor");
    }
    return {};
}

QString label(AgentClient client)
{
    switch (client) {
    case AgentClient::claudeCode: return QStringLiteral("Claude Code");
    case AgentClient::codex: return QStringLiteral("Codex");
    case AgentClient::cursor: return QStringLiteral("Cursor");
    }
    return {};
}

QString instruction(AgentClient client)
{
    switch (client) {
    case AgentClient::claudeCode: return QStringLiteral("Run this once in your terminal:");
    case AgentClient::codex: return QStringLiteral("Add to ~/.codex/config.toml:");
    case AgentClient::cursor: return QStringLiteral("Add to ~/.cursor/mcp.json (or a project .cursor/mcp.json):");
    }
    return {};
}

QString snippet(AgentClient client, const QString& url, const QString& token)
{
    QStringList lines;
    switch (client) {
    case AgentClient::claudeCode:
        // The trailing backslash continues the shell command onto the header line that follows.
        lines << QStringLiteral("claude mcp add --scope user --transport http wendle %1 \\").arg(url)
              << QStringLiteral("  --header \"Authorization: Bearer %1\"").arg(token);
        break;
    case AgentClient::codex:
        lines << QStringLiteral("[mcp_servers.wendle]") << QStringLiteral("url = \"%1\"").arg(url)
              << QStringLiteral("http_headers = { Authorization = \"Bearer %1\" }").arg(token);
        break;
    case AgentClient::cursor:
        lines << QStringLiteral("{") << QStringLiteral("  \"mcpServers\": {") << QStringLiteral("    \"wendle\": {")
              << QStringLiteral("      \"url\": \"%1\",").arg(url)
              << QStringLiteral("      \"headers\": { \"Authorization\": \"Bearer %1\" }").arg(token)
              << QStringLiteral("    }") << QStringLiteral("  }") << QStringLiteral("}");
        break;
    }
    return lines.join(u'\n');
}

}  // namespace AgentClients

#pragma once

#include <QString>
#include <QStringList>

// The outside coding agents the settings page writes a connection snippet for.
enum class AgentClient { claudeCode, codex, cursor };

namespace AgentClients {

QList<AgentClient> all();
QString rawValue(AgentClient client);
QString label(AgentClient client);
// The line above the snippet: where it goes.
QString instruction(AgentClient client);
// The configuration that connects the agent to the MCP endpoint; lines
// joined by line feeds, no newline at the end.
QString snippet(AgentClient client, const QString& url, const QString& token);

}  // namespace AgentClients

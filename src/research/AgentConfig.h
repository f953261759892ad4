#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class DefaultsStore;

// The agent proxy's configuration, read from the settings store on demand
// and never written back. Research jobs use only its proxy address.
struct AgentConfig {
    QString proxyURLString;
    QString model;
    int maxSteps = 40;
    bool isEnabled = false;
    QString systemPrompt;
    int maxImagesInContext = 3;
    double actionSettleDelaySeconds = 1.0;
    int maxRepeatedActions = 4;
    double approvalTimeoutSeconds = 45.0;

    static const QStringList& selectableModels();
    static QString defaultProxyURL();
    // A stored model identifier mapped to one the agent accepts.
    static QString resolvedModel(const std::optional<QString>& stored);
    static AgentConfig load(const DefaultsStore& defaults);

    // The proxy address when it parses and its scheme is http or https.
    std::optional<QUrl> proxyURL() const;

    bool operator==(const AgentConfig&) const = default;
};

namespace AgentKeys {
inline const QString proxyURL = QStringLiteral("agentProxyURL");
inline const QString model = QStringLiteral("agentModel");
inline const QString enabled = QStringLiteral("agentEnabled");
}  // namespace AgentKeys

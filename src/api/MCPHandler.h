#pragma once

#include "api/APIRequest.h"
#include "api/APIResponse.h"
#include "api/APIServices.h"
#include "api/MCPFilePolicy.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <functional>

// POST /mcp: the Model Context Protocol as JSON-RPC 2.0, one message per
// request, with five tools (transcribe, speak, stop, list_voices,
// list_models). Keeps nothing between messages; a tool's own trouble is a
// tool result marked as an error, never an HTTP error.
class MCPHandler {
public:
    // `folders` is asked on each file access, so a changed setting applies
    // to the next call.
    MCPHandler(APIServiceSet services, std::function<QString()> appVersion, std::function<MCPFolders()> folders)
        : m_services(services), m_appVersion(std::move(appVersion)), m_folders(std::move(folders))
    {
    }

    QCoro::Task<APIResponse> handle(APIRequest request);

    // The five tool descriptions, in their fixed order.
    static const QJsonArray& toolSchemas();
    // Where the speak tool writes: the given path with its extension
    // corrected, or a fresh file of the app's own (MCPSpeechOutputs).
    // Whether it may write there is MCPFilePolicy's to say.
    static QString resolveOutputPath(const std::optional<QString>& path, const QString& ext);

private:
    QCoro::Task<QJsonObject> handleToolCall(QJsonValue id, QJsonObject params,
                                            std::shared_ptr<APIWork::Cancellation> cancellation);
    QCoro::Task<QJsonObject> transcribeTool(QJsonValue id, QJsonObject args,
                                            std::shared_ptr<APIWork::Cancellation> cancellation);
    QCoro::Task<QJsonObject> speakTool(QJsonValue id, QJsonObject args);
    QCoro::Task<QJsonObject> listVoicesTool(QJsonValue id);
    QCoro::Task<QJsonObject> listModelsTool(QJsonValue id);
    QJsonObject initializeResult(const QJsonObject& params) const;

    APIServiceSet m_services;
    std::function<QString()> m_appVersion;
    std::function<MCPFolders()> m_folders;
};

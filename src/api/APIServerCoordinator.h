#pragma once

#include "api/APIHandlers.h"
#include "api/APIRouter.h"
#include "api/APIServerConfig.h"
#include "api/LocalAPIServer.h"
#include "api/MCPHandler.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class APIBearerToken;
class DefaultsStore;

// Puts the local server into the app: builds the router over the speech
// services, starts, restarts or stops the server as the settings say, and
// publishes whether it runs with a one-line status for the settings page.
// Main thread.
class APIServerCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool portInUse READ portInUse NOTIFY portInUseChanged)
public:
    struct Dependencies {
        DefaultsStore* store = nullptr;
        APIServiceSet services;
        APIBearerToken* token = nullptr;
        // Holds "Scalar/scalar.standalone.js" (or the script at its top level).
        QString resourceFolder;
        QString appVersion;
        LocalAPIServer::Limits limits;
    };

    explicit APIServerCoordinator(Dependencies dependencies, QObject* parent = nullptr);
    ~APIServerCoordinator() override;

    // The app's one coordinator, once installed.
    static APIServerCoordinator* shared();
    static void installShared(APIServerCoordinator* coordinator);

    bool isRunning() const { return m_isRunning; }
    QString statusMessage() const { return m_statusMessage; }
    // Not running because another program listens on the configured port:
    // the address now reaches that program, not this app.
    bool portInUse() const { return m_portInUse; }
    APIServerConfig config() const;

    // Reads the settings and brings the server in line with them; a second
    // call with unchanged settings changes nothing, except after a failure.
    Q_INVOKABLE void applyConfig();

signals:
    void isRunningChanged();
    void statusMessageChanged();
    void portInUseChanged();

private:
    void refreshStatus(const APIServerConfig& config);
    void applyServerState(bool running, std::optional<QString> error);
    void publish(bool running, const QString& message, bool portInUse = false);
    // Not running, with the listener's failure.
    void publishFailure(const APIServerConfig& config, const QString& error);
    static QString runningMessage(const APIServerConfig& config);
    std::optional<QString> scalarJS() const;
    // The folders listed on the API page (home and the output folder until
    // the user changes them).
    MCPFolders mcpFolders() const;

    Dependencies m_deps;
    APIHandlers m_handlers;
    MCPHandler m_mcp;
    APIRouter m_router;
    std::unique_ptr<LocalAPIServer> m_server;
    std::optional<APIServerConfig> m_lastApplied;
    bool m_isRunning = false;
    bool m_portInUse = false;
    QString m_statusMessage = QStringLiteral("Stopped");
};

/*
 * Builds the local API server and everything it routes to, and keeps it in step with the stored
 * settings. The router's sources read the token, settings, version and explorer script afresh on
 * each request. applyConfig() reloads the settings from the store, starts or stops the server only
 * when they changed, and always refreshes the published status. State reports come from the
 * server's thread and are queued onto this object's thread before they change isRunning, portInUse
 * or statusMessage. A single process-wide instance is reached through installShared() and
 * shared().
 */
#include "api/APIServerCoordinator.h"

#include "api/APITokenStore.h"
#include "api/APIWork.h"
#include "api/MCPAllowedFolders.h"
#include "api/MCPSpeechOutputs.h"
#include "app/DefaultsStore.h"
#include "app/KeyringUnlock.h"
#include "base/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {
// A QPointer turns null when the coordinator is destroyed, so shared() never returns a dangling
// pointer.
QPointer<APIServerCoordinator> sharedCoordinator;
}  // namespace

APIServerCoordinator* APIServerCoordinator::shared()
{
    return sharedCoordinator;
}

void APIServerCoordinator::installShared(APIServerCoordinator* coordinator)
{
    sharedCoordinator = coordinator;
}

APIServerCoordinator::APIServerCoordinator(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_handlers(*m_deps.services.transcription, *m_deps.services.speech, *m_deps.services.catalog)
    , m_mcp(m_deps.services, [this] { return m_deps.appVersion.isEmpty() ? QStringLiteral("?") : m_deps.appVersion; },
            [this] { return mcpFolders(); })
    , m_router(m_handlers, m_mcp,
               APIRouterSources{
                   [token = m_deps.token] { return token->known(); },
                   [this] { return config().port; },
                   [this] { return m_deps.appVersion.isEmpty() ? QStringLiteral("?") : m_deps.appVersion; },
                   [this] { return scalarJS(); },
                   [] { return KeyringUnlock::shared().isLocked(); },
               })
{
    // Every full request goes through handle() and every header block through admit(), both on the
    // same router.
    m_server = std::make_unique<LocalAPIServer>(
        [this](APIRequest request) { return m_router.handle(std::move(request)); }, m_deps.limits);
    m_server->setGate([this](APIRequest head) { return m_router.admit(std::move(head)); });
    // Speech an earlier run saved for agents is nobody's now.
    MCPSpeechOutputs::removeAll();
    // Quitting stops the work clients started rather than waiting for it.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [] {
            APIWork::stopAll();
            MCPSpeechOutputs::removeAll();
        });
    }
    // The queued call below checks this pointer, so a report arriving after the coordinator is
    // gone does nothing.
    QPointer<APIServerCoordinator> self(this);
    m_server->onStateChange = [self](bool running, std::optional<QString> error) {
        // Reported on the server's thread; the state lives on this one.
        QMetaObject::invokeMethod(self.data(), [self, running, error] {
            if (self)
                self->applyServerState(running, error);
        }, Qt::QueuedConnection);
    };
}

APIServerCoordinator::~APIServerCoordinator()
{
    // Only the installed instance clears the shared pointer; another coordinator's destruction
    // leaves it alone.
    if (sharedCoordinator == this)
        sharedCoordinator = nullptr;
}

MCPFolders APIServerCoordinator::mcpFolders() const
{
    return MCPAllowedFolders::toolFolders(*m_deps.store);
}

APIServerConfig APIServerCoordinator::config() const
{
    return APIServerConfig::load(*m_deps.store);
}

void APIServerCoordinator::applyConfig()
{
    const APIServerConfig current = config();
    // Unchanged settings neither restart nor stop the server; resetting m_lastApplied elsewhere
    // forces the next call to apply them again.
    if (m_lastApplied != current) {
        m_lastApplied = current;
        if (current.enabled)
            m_server->start(current.port, current.bindLAN);
        else
            m_server->stop();
    }
    // The status is refreshed even when nothing changed, so a failure that has already happened
    // shows up on this call.
    refreshStatus(current);
}

void APIServerCoordinator::refreshStatus(const APIServerConfig& config)
{
    if (!config.enabled) {
        publish(false, QStringLiteral("Stopped"));
        return;
    }
    const bool running = m_server->isRunning();
    if (running) {
        publish(true, runningMessage(config));
    } else if (const auto error = m_server->lastError()) {
        // The listener's failure may be read here before its report arrives;
        // either way, applying again retries.
        m_lastApplied.reset();
        publishFailure(config, *error);
    } else {
        // Enabled but neither running nor failed yet means the listener has not reported.
        publish(false, QStringLiteral("Starting\u2026"));
    }
}

void APIServerCoordinator::applyServerState(bool running, std::optional<QString> error)
{
    const APIServerConfig current = config();
    if (!current.enabled) {
        publish(false, QStringLiteral("Stopped"));
        return;
    }
    if (running) {
        publish(true, runningMessage(current));
    } else if (error) {
        // Applying again, even with the same settings, retries.
        m_lastApplied.reset();
        publishFailure(current, *error);
    } else {
        // Enabled, not running and no error counts as stopped.
        publish(false, QStringLiteral("Stopped"));
    }
}

void APIServerCoordinator::publishFailure(const APIServerConfig& config, const QString& error)
{
    // The port-in-use message is chosen by the server's own flag, not by the error text.
    if (m_server->portInUse())
        publish(false, QStringLiteral("Not running: port %1 is in use by another program.").arg(config.port), true);
    else
        publish(false, QStringLiteral("Error: ") + error);
}

void APIServerCoordinator::publish(bool running, const QString& message, bool portInUse)
{
    // Each property signals only when its value changes, so repeated reports of the same state
    // emit nothing.
    if (m_isRunning != running) {
        m_isRunning = running;
        emit isRunningChanged();
    }
    if (m_portInUse != portInUse) {
        m_portInUse = portInUse;
        emit portInUseChanged();
    }
    if (m_statusMessage != message) {
        m_statusMessage = message;
        emit statusMessageChanged();
    }
}

QString APIServerCoordinator::runningMessage(const APIServerConfig& config)
{
    if (config.bindLAN)
        return QStringLiteral("Running on port %1 (loopback + LAN)").arg(config.port);
    return QStringLiteral("Running on http://127.0.0.1:%1").arg(config.port);
}

std::optional<QString> APIServerCoordinator::scalarJS() const
{
    const QDir folder(m_deps.resourceFolder);
    // The file inside a "Scalar" folder is tried first, then one directly in the resource folder.
    for (const QString& candidate : {folder.filePath(QStringLiteral("Scalar/scalar.standalone.js")),
                                     folder.filePath(QStringLiteral("scalar.standalone.js"))}) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return std::nullopt;
}

#pragma once

#include "base/records/StateEnums.h"
#include "support/UpdateUserDriver.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class AppState;
class SoftwareUpdater;

// Turns the updater's reports into the update fields of the central state
// (toast, tray rows), the launcher badge, and the user's install and dismiss
// choices. A background check with automatic downloads stages silently; any
// other found update is offered and waits for the user.
class WendleUserDriver final : public QObject, public UpdateUserDriver {
    Q_OBJECT
public:
    struct Hooks {
        // The updater to ask for a user-initiated check; null: none.
        std::function<SoftwareUpdater*()> updater;
        std::function<void(bool shown)> setBadge;
        std::function<void()> bringToFront;
        std::function<void(const QString& version)> updateStaged;
        std::chrono::milliseconds upToDateDuration{4000};
    };
    // The badge and the analytics; the shell adds the updater and the window.
    static Hooks liveHooks();

    explicit WendleUserDriver(Hooks hooks = liveHooks(), QObject* parent = nullptr);

    // Set once, when the main window is first shown.
    void setAppState(AppState* state);

    // What the screens call.
    Q_INVOKABLE void installUpdate();
    Q_INVOKABLE void dismissUpdate();
    Q_INVOKABLE void dismissError();

    bool currentUpdateIsVisible() const { return m_currentUpdateIsVisible; }
    void setCurrentUpdateIsVisible(bool visible) { m_currentUpdateIsVisible = visible; }
    bool userDismissedUpdate() const { return m_userDismissedUpdate; }
    bool hasPendingReply() const { return bool(m_updateReply); }
    bool badgeShown() const { return m_badgeShown; }

    void showUpdatePermissionRequest(std::function<void(bool, bool)> reply) override;
    void showUserInitiatedUpdateCheck(std::function<void()> cancellation) override;
    void showUpdateFound(const QString& version, bool userInitiated, UpdateReply reply) override;
    void showUpdateReleaseNotes(const QByteArray&) override {}
    void showUpdateReleaseNotesFailedToDownload(const QString&) override {}
    void showUpdateNotFound(const QString& error, std::function<void()> acknowledgement) override;
    void showUpdaterError(const QString& error, std::function<void()> acknowledgement) override;
    void showDownloadInitiated(std::function<void()> cancellation) override;
    void showDownloadDidReceiveExpectedContentLength(quint64 length) override;
    void showDownloadDidReceiveData(quint64 length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double) override {}
    void showReadyToInstallAndRelaunch(UpdateReply reply) override;
    void showInstallingUpdate(bool applicationTerminated, std::function<void()> retry) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) override;
    void dismissUpdateInstallation() override;
    void showUpdateInFocus() override;

private:
    void handleUpdateFound(bool userInitiated, const QString& version, bool autoDownloadEnabled, UpdateReply reply);
    void handleReadyToInstall(bool installImmediately, std::optional<QString> version, UpdateReply reply);
    void setBadge(bool shown);
    void setStatusIfAttached(const UpdateStatus& status);

    Hooks m_hooks;
    QPointer<AppState> m_appState;
    UpdateReply m_updateReply;
    std::function<void()> m_errorAcknowledgement;
    std::function<void()> m_downloadCancellation;
    std::function<void()> m_checkCancellation;
    quint64 m_expectedContentLength = 0;
    quint64 m_downloadedLength = 0;
    bool m_userDismissedUpdate = false;
    bool m_currentUpdateIsVisible = false;
    std::optional<QString> m_pendingUpdateVersion;
    bool m_badgeShown = false;
    QTimer m_upToDateTimer;
};

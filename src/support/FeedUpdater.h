#pragma once

#include "support/SoftwareUpdater.h"
#include "support/UpdateFeed.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class DefaultsStore;
class QNetworkAccessManager;
class QNetworkReply;
class UpdateUserDriver;

// The software updater of this build: reads a JSON feed, downloads the newest
// release for this machine into the cache (resuming a cut download by Range),
// checks its length and Ed25519 signature, unpacks it beside the install and
// either installs it at once (a cycle the user sees) or keeps it staged and
// installs it by two renames when the app quits. Only a self-contained
// install is ever changed; any other only has the update offered, and
// "Install" opens the changelog. Every step is reported to the driver.
class FeedUpdater final : public QObject, public SoftwareUpdater {
    Q_OBJECT
public:
    struct Options {
        QUrl feedUrl;
        QByteArray publicKey;  // 32 raw bytes
        QString runningVersion;
        QString arch = UpdateFeed::currentArch();
        QString executablePath;  // …/bin/wendle of the running app
        QString cacheDirectory;  // downloads go here as "<version>.part"
        QUrl changelogUrl;
        std::chrono::milliseconds firstCheckDelay{std::chrono::seconds(30)};
        std::chrono::milliseconds checkInterval{std::chrono::hours(24)};
        std::function<void(const QUrl&)> openUrl;
        // Starts the installed app once this process has gone, then quits it.
        std::function<void(const QString& installRoot)> relaunch;
        // Keeps the automatic-download choice from one launch to the next.
        DefaultsStore* settings = nullptr;
    };
    // The live build: the feed and key of SupportEndpoints, this executable.
    static Options liveOptions();

    FeedUpdater(Options options, UpdateUserDriver& driver, QObject* parent = nullptr);
    ~FeedUpdater() override;

    // False without a feed or a usable key.
    bool start(QString* error) override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    // Stored at once in the options' settings.
    void setAutomaticallyDownloadsUpdates(bool on) override;
    // Never for an install the app does not own.
    bool automaticallyDownloadsUpdates() const override { return m_automaticDownloads && isSelfContained(); }
    QString whyAutomaticDownloadsAreUnavailable() const override;
    bool canCheckForUpdates() const override { return m_started && !m_cycle; }
    // A check the user started.
    void checkForUpdates() override;
    // A scheduled check: failures are only logged.
    void checkInBackground();

    // Installs a staged update by renames; called when the app quits, after the saves.
    void installStagedUpdate();

    bool isSelfContained() const { return !m_installRoot.isEmpty(); }
    std::optional<QString> stagedVersion() const;
    QString stagedDirectory() const { return m_staged ? m_staged->directory : QString(); }

signals:
    void cycleFinished();

private:
    struct Cycle {
        quint64 generation = 0;
        bool userInitiated = false;
        bool interactive = false;  // the user sees this cycle, so its errors are shown
        std::optional<UpdateItem> item;
    };
    struct Staged {
        QString version;
        QString directory;
    };
    void beginCycle(bool userInitiated);
    void onFeedFinished(QNetworkReply* reply, quint64 generation);
    void offer(const UpdateItem& item);
    void download();
    void onDownloadReadable(QNetworkReply* reply);
    void onDownloadFinished(QNetworkReply* reply, quint64 generation);
    void unpackAndStage(const QString& archivePath);
    void readyToInstall();
    void installNow();
    void fail(const QString& message);
    void endCycle();
    QString partPath(const UpdateItem& item) const;
    bool isCurrent(quint64 generation) const { return m_cycle && m_cycle->generation == generation; }

    Options m_options;
    UpdateUserDriver& m_driver;
    QNetworkAccessManager* m_network = nullptr;
    QString m_installRoot;
    bool m_started = false;
    bool m_automaticChecks = false;
    bool m_automaticDownloads = false;
    quint64 m_generation = 0;
    std::optional<Cycle> m_cycle;
    std::optional<Staged> m_staged;
    QPointer<QNetworkReply> m_reply;
    QFile m_part;
    bool m_partOpened = false;
    QTimer m_schedule;
};

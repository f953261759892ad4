#pragma once

#include "transcribe/LLMConfig.h"
#include "transcribe/ToolProcess.h"
#include "transcribe/YTDLPError.h"
#include "transcribe/records/MediaToolUpdate.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QSysInfo>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class CancellationToken;
class QNetworkAccessManager;

// The preview of a media address.
struct MediaMetadata {
    QString title;
    std::optional<double> duration;
    std::optional<QString> thumbnailURL;
    std::optional<QString> uploaderName;
    QString sourceURL;
    bool operator==(const MediaMetadata&) const = default;
};

// Where the media download tools come from and how long their runs may take.
struct YTDLPSettings {
    // This machine's processor as QSysInfo names it; the tools are published
    // for "x86_64" and "arm64" (aarch64) only.
    QString architecture = QSysInfo::currentCpuArchitecture();
    QString toolsFolder;    // holds "yt-dlp" and "deno"
    QString tempDirectory;  // private download folder; made 0700 on first use
    QUrl apiHost{QStringLiteral("https://api.github.com")};
    QUrl downloadHost{QStringLiteral("https://github.com")};
    // Where an installed script runtime is looked for when ours is missing.
    QStringList runtimeFolders{QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")};
    // Stored settings ("ytdlpBinaryVersion", "lastYTDLPUpdateCheck").
    std::function<QVariant(const QString&)> value;
    std::function<void(const QString&, const QVariant&)> setValue;
    TranscriptionAnalytics analytics;
    // Replaces every run's own time limit; for tests.
    std::optional<std::chrono::milliseconds> runTimeout;
    std::chrono::milliseconds killGrace{5000};
    std::function<QDateTime()> now;
};

// Installs, updates and runs yt-dlp (with deno for sites that need a script
// runtime). Downloads are checked against the release's SHA-256 sums and
// replace the old binary only once checked. Lives on the main thread.
class YTDLPManager : public QObject {
    Q_OBJECT
public:
    static inline const QString kDenoVersion = QStringLiteral("2.2.3");

    // The release files for a processor; none where no build is published.
    struct Assets {
        QString ytdlp;
        QString deno;
    };
    static std::optional<Assets> assetsFor(const QString& architecture);

    explicit YTDLPManager(YTDLPSettings settings, QObject* parent = nullptr);
    ~YTDLPManager() override;

    QString ytdlpPath() const;
    QString denoPath() const;
    bool isInstalled() const;
    // The private download folder, made (0700) when missing. Empty when the
    // path is a link or belongs to another user.
    QString tempDirectory() const;
    void cleanupTempFiles(const QSet<QString>& preservingEntryIds) const;

    // Installs what is missing; one installation at a time, later callers
    // wait for it and share its outcome.
    QCoro::Task<void> ensureInstalled(std::shared_ptr<CancellationToken> cancel = {});
    // Who asked for an update check: the one made at launch runs at most
    // once a week; one the user asked for runs now.
    enum class UpdateCheck { weekly, requested };
    // Installs a newer release, or the latest when none is installed. Says
    // how the check ended; never throws.
    QCoro::Task<MediaToolUpdate> checkForUpdate(UpdateCheck kind = UpdateCheck::weekly);

    QCoro::Task<MediaMetadata> fetchMetadata(QString url);
    QCoro::Task<QString> extractAudio(QString url, QString target, std::optional<double> mediaDuration,
                                      std::shared_ptr<CancellationToken> cancel = {});

    // --- pieces, public for tests
    struct Release {
        QString version;
        QString binaryAsset;  // the file name of this machine's build
        std::optional<QUrl> binaryURL;
        std::optional<QUrl> checksumsURL;
    };
    QCoro::Task<Release> fetchLatestRelease();
    QStringList commonArguments() const;
    static void validateURL(const QString& url);
    static MediaMetadata parseMetadata(const QByteArray& output, const QString& sourceURL);
    static QString sanitizeStderr(const QString& text);
    static std::chrono::seconds audioTimeLimit(std::optional<double> mediaDuration);
    // Negative, zero or positive as `a` is older, the same or newer than `b`.
    static int compareVersions(const QString& a, const QString& b);

signals:
    void installFinished();

private:
    // The latest release, or why there is none: the error the lookup raises
    // and, for a user, the same in plain words (for a lookup that got no
    // answer at all, the host it could not reach).
    struct ReleaseLookup {
        std::optional<Release> release;
        std::optional<YTDLPError> failure;
        QString reason;
        bool unreachable = false;
    };
    QCoro::Task<ReleaseLookup> lookUpLatestRelease();

    // Made outside the coroutines that await them.
    std::function<QCoro::Task<void>()> missingInstaller();
    std::function<QCoro::Task<void>()> releaseInstaller(Release release);
    QCoro::Task<void> serialised(std::function<QCoro::Task<void>()> install);
    QCoro::Task<void> installMissing();
    QCoro::Task<void> installYtdlp(Release release);
    QCoro::Task<void> installDeno();
    QCoro::Task<QByteArray> download(QUrl url, std::chrono::milliseconds limit, QString what);
    QCoro::Task<QByteArray> runTool(QStringList arguments, std::chrono::milliseconds limit,
                                    std::shared_ptr<CancellationToken> cancel);
    bool allowedDownload(const QUrl& url) const;
    QString storedVersion() const;

    YTDLPSettings m_settings;
    QNetworkAccessManager* m_network = nullptr;  // owned through the Qt parent
    // The installation under way; callers arriving meanwhile wait for its
    // installFinished() and share its error.
    bool m_installing = false;
    std::exception_ptr m_lastInstallError;
};

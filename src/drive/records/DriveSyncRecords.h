#pragma once

#include "base/records/Decoded.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

enum class GoogleDriveSyncStatus { Disabled, Pending, Syncing, Synced, Failed };
QString rawValue(GoogleDriveSyncStatus status);
std::optional<GoogleDriveSyncStatus> googleDriveSyncStatusFromRaw(const QString& raw);

struct GoogleDriveSyncConfig {
    bool isEnabled = false;
    std::optional<QString> remoteRootFolderId;
    std::optional<QDateTime> lastSyncStartedAt;
    std::optional<QDateTime> lastSyncCompletedAt;
    GoogleDriveSyncStatus status = GoogleDriveSyncStatus::Disabled;
    std::optional<QString> error;

    // Mirroring off, nothing remembered.
    static GoogleDriveSyncConfig disabled() { return {}; }

    bool operator==(const GoogleDriveSyncConfig&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<GoogleDriveSyncConfig> fromJson(const QJsonValue& value);
};

struct GoogleDriveSyncProgress {
    qint64 processed = 0;
    qint64 total = 0;
    bool operator==(const GoogleDriveSyncProgress&) const = default;
};

struct GoogleDriveSyncedFile {
    QString relativePath;
    QString driveFileId;
    QDateTime modifiedAt;
    qint64 byteCount = 0;
    std::optional<QString> checksum;

    bool operator==(const GoogleDriveSyncedFile&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<GoogleDriveSyncedFile> fromJson(const QJsonValue& value);
};

struct GoogleDriveSyncedFolder {
    QString relativePath;
    QString driveFolderId;

    bool operator==(const GoogleDriveSyncedFolder&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<GoogleDriveSyncedFolder> fromJson(const QJsonValue& value);
};

// The stored manifest: both lists are required. `rootDirectory` names the
// local output folder the entries describe; manifests written before it was
// recorded leave it out and count as describing the current folder.
struct GoogleDriveSyncManifestStorage {
    QList<GoogleDriveSyncedFile> files;
    QList<GoogleDriveSyncedFolder> folders;
    std::optional<QString> rootDirectory;

    bool operator==(const GoogleDriveSyncManifestStorage&) const = default;
    QJsonObject toJson() const;
    static wendle::Decoded<GoogleDriveSyncManifestStorage> fromJson(const QJsonValue& value);
};

// One local file eligible for upload, collected for one run; never stored.
struct LocalDriveFile {
    QString path;          // absolute, cleaned path of the file
    QString relativePath;  // below the output folder, "/"-separated
    QString filename;      // the name the file gets on Drive
    QDateTime modifiedAt;  // content modification time
    qint64 byteCount = 0;

    bool operator==(const LocalDriveFile&) const = default;
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

inline const QString kDriveFolderMimeType = QStringLiteral("application/vnd.google-apps.folder");

// The JSON body of a folder creation, a rename and an upload's metadata part.
struct GoogleDriveMetadata {
    QString name;
    std::optional<QString> mimeType;
    std::optional<QStringList> parents;

    // Compact JSON, keys in the order name, mimeType, parents; absent ones left out.
    QByteArray toJson() const;
};

struct GoogleDriveFile {
    QString id;
    std::optional<QString> name;
    std::optional<QString> mimeType;
    std::optional<QString> modifiedTime;
    std::optional<QString> size;
    std::optional<bool> trashed;

    // Throws DriveDecodingError for a body that is not such a file.
    static GoogleDriveFile fromJson(const QByteArray& body);
};

struct GoogleDriveListResponse {
    QList<GoogleDriveFile> files;

    static GoogleDriveListResponse fromJson(const QByteArray& body);
};

#pragma once

#include "drive/DriveEndpoints.h"
#include "drive/DriveHttp.h"
#include "drive/DriveWireTypes.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class CancellationToken;
class CloudClock;
class QNetworkAccessManager;

struct DriveClientContext {
    DriveEndpoints endpoints;
    QNetworkAccessManager* network = nullptr;
    // Waits between retries; tests pass a clock that records them.
    std::shared_ptr<CloudClock> clock;
    std::shared_ptr<CancellationToken> cancel;
};

// The Drive v3 calls of one sync run. Every send is retried on 429 and 5xx
// (2 s, then 8 s, or the server's Retry-After up to 60 s) and refreshes the
// access token once on 401; at most three requests per send.
class GoogleDriveAPIClient {
public:
    using TokenRefresher = std::function<QCoro::Task<QString>()>;

    GoogleDriveAPIClient(DriveClientContext context, QString accessToken, TokenRefresher refreshAccessToken);

    QCoro::Task<std::optional<GoogleDriveFile>> findChild(QString name, QString parentId,
                                                          std::optional<QString> mimeType, bool excludeFolders);
    QCoro::Task<std::optional<GoogleDriveFile>> findFolderByName(QString name);
    QCoro::Task<bool> folderExists(QString id);
    QCoro::Task<QString> createFolder(QString name, std::optional<QString> parentId);
    QCoro::Task<> renameFolder(QString id, QString name);
    QCoro::Task<> deleteFile(QString id);
    QCoro::Task<GoogleDriveFile> uploadFile(QString localPath, QString name, QString parentId,
                                            std::optional<QString> existingFileId);

    // A value placed between apostrophes in a "q" expression.
    static QString escapeQueryValue(QString value);
    static QString childExpression(const QString& name, const QString& parentId,
                                   const std::optional<QString>& mimeType, bool excludeFolders);
    static QString folderExpression(const QString& name);
    // The MIME type of a file name's extension, else application/octet-stream.
    static QString mimeTypeFor(const QString& fileName);

private:
    QCoro::Task<DriveHttpResponse> send(DriveHttpRequest request, QList<int> extraSuccessStatuses);
    QCoro::Task<std::optional<GoogleDriveFile>> firstOf(QString expression);
    QUrl apiUrl(const QString& path, const QueryItems& items) const;
    QUrl fileUrl(const QString& id, QueryItems items) const;

    DriveClientContext m_context;
    QString m_accessToken;
    TokenRefresher m_refreshAccessToken;
};

// The multipart/related upload body written to an owner-only temporary file
// "WendleDriveUpload-<UUID>.multipart"; returns its path. Throws DriveFileError
// (and leaves no file behind) when it cannot be written.
QString writeMultipartBody(const QByteArray& metadataJson, const QString& localPath, const QString& mimeType,
                           const QByteArray& boundary);

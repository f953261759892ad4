/*
 * Sends the Drive REST requests of a run: lookups by query, folder creation, rename, deletion, an
 * existence check and multipart uploads. Each request goes through send, which attaches the bearer
 * token, refreshes it once on a 401, retries throttling and server errors with waits from the
 * clock, and checks the cancellation token before each try. Upload bodies are written to temporary
 * files on a worker thread and removed when the upload ends. A failed new-file upload gets one
 * chance to find a same-named file and update it instead.
 */
#include "drive/GoogleDriveAPIClient.h"

#include "cloud/CancellationToken.h"
#include "cloud/CloudClock.h"
#include "drive/DriveErrors.h"

#include <QFile>
#include <QMimeDatabase>
#include <QUuid>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <exception>

namespace {

// Rate limiting and server errors; only these are retried after a wait.
const QList<int> kRetryableStatuses{429, 500, 502, 503, 504};
const QList<int> kNoExtraSuccess;
// For deletion and the existence check, 404 means the item is already absent and is returned
// rather than thrown.
const QList<int> kNotFoundIsDone{404};

// Removes an upload body when the upload that owns it ends.
struct BodyFile {
    QString path;
    BodyFile() = default;
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;
    ~BodyFile() { reset(); }
    // Removes the current file before taking the next path, so swapping in a rewritten body
    // deletes the earlier one; copying is disabled so each path is removed by one owner.
    void reset(QString next = {})
    {
        if (!path.isEmpty())
            QFile::remove(path);
        path = std::move(next);
    }
};

// Holds either the written path or an error text; an empty error means the path is usable.
struct BodyResult {
    QString path;
    QString error;
};

// Turns DriveError into text so the failure comes back as a value from the worker thread.
BodyResult writeBodyCaught(QByteArray metadata, QString localPath, QString mimeType, QByteArray boundary)
{
    try {
        return {writeMultipartBody(metadata, localPath, mimeType, boundary), {}};
    } catch (const DriveError& error) {
        return {{}, error.userText()};
    }
}

// Writing runs on the global thread pool so reading the local file does not block the main thread;
// the arguments are copied into the task.
QFuture<BodyResult> writeBodyOffThread(QByteArray metadata, QString localPath, QString mimeType, QByteArray boundary)
{
    return QtConcurrent::run(writeBodyCaught, metadata, localPath, mimeType, boundary);
}

// Accepts only a positive decimal number of seconds after trimming spaces and tabs, capped at 60.
// " 1.5 " gives 1.5 and "120" gives 60, while "1e3", "0", "-2" and an HTTP date give nullopt.
std::optional<double> retryAfterSeconds(const QByteArray& header)
{
    QByteArray value = header;
    while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove(0, 1);
    while (!value.isEmpty() && (value.back() == ' ' || value.back() == '\t'))
        value.chop(1);
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    if (!ok || !(seconds > 0) || value.contains('e') || value.contains('E'))
        return std::nullopt;
    return std::min(seconds, 60.0);
}

}  // namespace

GoogleDriveAPIClient::GoogleDriveAPIClient(DriveClientContext context, QString accessToken,
                                           TokenRefresher refreshAccessToken)
    : m_context(std::move(context)), m_accessToken(std::move(accessToken)),
      m_refreshAccessToken(std::move(refreshAccessToken))
{
}

// Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
// doubled again: a'b becomes a\'b, and a\b becomes a\\b.
QString GoogleDriveAPIClient::escapeQueryValue(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return value;
}

// Builds a Drive query for an untrashed item of that name directly under the parent; a given MIME
// type narrows it to that type, otherwise excludeFolders rules folders out.
QString GoogleDriveAPIClient::childExpression(const QString& name, const QString& parentId,
                                              const std::optional<QString>& mimeType, bool excludeFolders)
{
    QString q = QStringLiteral("'%1' in parents and name = '%2' and trashed = false")
                    .arg(escapeQueryValue(parentId), escapeQueryValue(name));
    if (mimeType)
        q += QStringLiteral(" and mimeType = '%1'").arg(escapeQueryValue(*mimeType));
    else if (excludeFolders)
        q += QStringLiteral(" and mimeType != '%1'").arg(kDriveFolderMimeType);
    return q;
}

// Matches a folder of that name anywhere, not under a given parent.
QString GoogleDriveAPIClient::folderExpression(const QString& name)
{
    return QStringLiteral("name = '%1' and mimeType = '%2' and trashed = false")
        .arg(escapeQueryValue(name), kDriveFolderMimeType);
}

// Guesses by file extension only; unknown or default types fall back to application/octet-stream.
QString GoogleDriveAPIClient::mimeTypeFor(const QString& fileName)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault() || type.name().isEmpty())
        return QStringLiteral("application/octet-stream");
    return type.name();
}

QUrl GoogleDriveAPIClient::apiUrl(const QString& path, const QueryItems& items) const
{
    QUrl url = m_context.endpoints.api;
    // Appended to the endpoint's own path, so a path prefix in the configured endpoint is kept.
    url.setPath(url.path() + path);
    return DriveHttp::withQuery(url, items);
}

QUrl GoogleDriveAPIClient::fileUrl(const QString& id, QueryItems items) const
{
    // Every request for one file gets supportsAllDrives.
    items.append({QStringLiteral("supportsAllDrives"), QStringLiteral("true")});
    return apiUrl(QStringLiteral("/drive/v3/files/") + id, items);
}

QCoro::Task<DriveHttpResponse> GoogleDriveAPIClient::send(DriveHttpRequest request, QList<int> extraSuccessStatuses)
{
    // A malformed URL is reported as a transport error and never sent.
    if (!request.url.isValid())
        throw GoogleDriveAPIError::transportError(QStringLiteral("Google Drive request could not be formed."));
    // The attempt count includes the try after a token refresh.
    int attempt = 1;
    bool refreshed = false;
    for (;;) {
        if (m_context.cancel && m_context.cancel->isCancelled())
            throw DriveCancelled();
        // Set on each try because a refresh may have replaced the token.
        request.setHeader("Authorization", "Bearer " + m_accessToken.toUtf8());
        const DriveHttpResponse response = co_await DriveHttp::send(m_context.network, request, m_context.cancel);
        if (response.status < 0)
            throw GoogleDriveAPIError::transportError(QStringLiteral("Google Drive returned no HTTP response."));
        if ((response.status >= 200 && response.status <= 299) || extraSuccessStatuses.contains(response.status))
            co_return response;
        // At most one refresh per call; the refresh uses up an attempt, so after it only one retry
        // wait remains.
        if (response.status == 401 && !refreshed) {
            const QString fresh = co_await m_refreshAccessToken();
            m_accessToken = fresh;
            refreshed = true;
            ++attempt;
            continue;
        }
        // Without a refresh, three 503 replies wait 2 s, then 8 s, and the third is thrown. After
        // a refresh, a 503 waits 8 s and the next one is thrown.
        if (kRetryableStatuses.contains(response.status) && attempt <= 2) {
            const double seconds = retryAfterSeconds(response.header("Retry-After")).value_or(attempt == 1 ? 2.0 : 8.0);
            const std::chrono::milliseconds delay(static_cast<qint64>(seconds * 1000));
            co_await m_context.clock->sleep(delay, m_context.cancel);
            // Checked after the wait so a run cancelled while sleeping sends nothing more.
            if (m_context.cancel && m_context.cancel->isCancelled())
                throw DriveCancelled();
            ++attempt;
            continue;
        }
        // Any other status is thrown with the reply body as text.
        throw GoogleDriveAPIError::httpError(response.status, QString::fromUtf8(response.body));
    }
}

// Lists up to ten matches and returns the first in Drive's order, or nullopt when there are none;
// all drives are searched.
QCoro::Task<std::optional<GoogleDriveFile>> GoogleDriveAPIClient::firstOf(QString expression)
{
    DriveHttpRequest request;
    request.method = "GET";
    request.url = apiUrl(QStringLiteral("/drive/v3/files"),
                         {{QStringLiteral("q"), expression},
                          {QStringLiteral("fields"), QStringLiteral("files(id,name,mimeType,modifiedTime,size)")},
                          {QStringLiteral("pageSize"), QStringLiteral("10")},
                          {QStringLiteral("spaces"), QStringLiteral("drive")},
                          {QStringLiteral("supportsAllDrives"), QStringLiteral("true")},
                          {QStringLiteral("includeItemsFromAllDrives"), QStringLiteral("true")}});
    const DriveHttpResponse response = co_await send(request, kNoExtraSuccess);
    const GoogleDriveListResponse list = GoogleDriveListResponse::fromJson(response.body);
    std::optional<GoogleDriveFile> first;
    if (!list.files.isEmpty())
        first = list.files.first();
    co_return first;
}

QCoro::Task<std::optional<GoogleDriveFile>> GoogleDriveAPIClient::findChild(QString name, QString parentId,
                                                                            std::optional<QString> mimeType,
                                                                            bool excludeFolders)
{
    const QString expression = childExpression(name, parentId, mimeType, excludeFolders);
    std::optional<GoogleDriveFile> found = co_await firstOf(expression);
    co_return found;
}

QCoro::Task<std::optional<GoogleDriveFile>> GoogleDriveAPIClient::findFolderByName(QString name)
{
    const QString expression = folderExpression(name);
    std::optional<GoogleDriveFile> found = co_await firstOf(expression);
    co_return found;
}

// False for 404, for an item that is not a folder and for a trashed folder; a missing trashed
// field counts as not trashed.
QCoro::Task<bool> GoogleDriveAPIClient::folderExists(QString id)
{
    DriveHttpRequest request;
    request.method = "GET";
    request.url = fileUrl(id, {{QStringLiteral("fields"), QStringLiteral("id,trashed,mimeType")}});
    const DriveHttpResponse response = co_await send(request, kNotFoundIsDone);
    if (response.status == 404)
        co_return false;
    const GoogleDriveFile file = GoogleDriveFile::fromJson(response.body);
    const bool exists = file.mimeType == kDriveFolderMimeType && !file.trashed.value_or(false);
    co_return exists;
}

QCoro::Task<QString> GoogleDriveAPIClient::createFolder(QString name, std::optional<QString> parentId)
{
    GoogleDriveMetadata metadata{name, kDriveFolderMimeType, std::nullopt};
    // Without a parent id, the metadata carries no parents key at all.
    if (parentId)
        metadata.parents = QStringList{*parentId};
    DriveHttpRequest request;
    request.method = "POST";
    request.url = apiUrl(QStringLiteral("/drive/v3/files"), {{QStringLiteral("fields"), QStringLiteral("id")},
                                                             {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}});
    request.setHeader("Content-Type", "application/json");
    request.body = metadata.toJson();
    const DriveHttpResponse response = co_await send(request, kNoExtraSuccess);
    const QString id = GoogleDriveFile::fromJson(response.body).id;
    co_return id;
}

// Sends only the new name, so the folder's parents are untouched.
QCoro::Task<> GoogleDriveAPIClient::renameFolder(QString id, QString name)
{
    const GoogleDriveMetadata metadata{name, std::nullopt, std::nullopt};
    DriveHttpRequest request;
    request.method = "PATCH";
    request.url = fileUrl(id, {{QStringLiteral("fields"), QStringLiteral("id,name")}});
    request.setHeader("Content-Type", "application/json");
    request.body = metadata.toJson();
    co_await send(request, kNoExtraSuccess);
}

QCoro::Task<> GoogleDriveAPIClient::deleteFile(QString id)
{
    DriveHttpRequest request;
    request.method = "DELETE";
    request.url = fileUrl(id, {});
    // An explicit zero length for the empty DELETE body; a 404 counts as done, so deleting twice
    // does not fail.
    request.setHeader("Content-Length", "0");
    co_await send(request, kNotFoundIsDone);
}

QCoro::Task<GoogleDriveFile> GoogleDriveAPIClient::uploadFile(QString localPath, QString name, QString parentId,
                                                              std::optional<QString> existingFileId)
{
    const QString mimeType = mimeTypeFor(localPath);
    // A fresh random boundary for each upload makes it unlikely to occur in the file's bytes.
    const QByteArray boundary = "WendleBoundary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    GoogleDriveMetadata metadata{name, std::nullopt, std::nullopt};
    // Only a new file names its parent; an update keeps the file where it is.
    if (!existingFileId)
        metadata.parents = QStringList{parentId};

    // Declared before the body is written, so every exit, an exception included, removes the
    // temporary file.
    BodyFile body;
    BodyResult written = co_await writeBodyOffThread(metadata.toJson(), localPath, mimeType, boundary);
    if (!written.error.isEmpty())
        throw DriveFileError(written.error);
    body.reset(written.path);

    // A known id means PATCH to that file; none means POST to create one.
    std::optional<QString> target = existingFileId;
    bool recoveryAllowed = true;
    for (;;) {
        std::exception_ptr failure;
        try {
            DriveHttpRequest request;
            request.method = target ? "PATCH" : "POST";
            QueryItems items{{QStringLiteral("uploadType"), QStringLiteral("multipart")},
                             {QStringLiteral("fields"), QStringLiteral("id,modifiedTime,size")},
                             {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}};
            QUrl url = m_context.endpoints.upload;
            url.setPath(url.path() + QStringLiteral("/upload/drive/v3/files") + (target ? QStringLiteral("/") + *target : QString()));
            request.url = DriveHttp::withQuery(url, items);
            request.setHeader("Content-Type", "multipart/related; boundary=" + boundary);
            request.bodyFile = body.path;
            const DriveHttpResponse response = co_await send(request, kNoExtraSuccess);
            GoogleDriveFile uploaded = GoogleDriveFile::fromJson(response.body);
            co_return uploaded;
        } catch (const DriveCancelled&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        // Recovery happens once and only for a create; a failed update is rethrown. If the lookup
        // finds nothing, the loop posts once more and a second failure is rethrown.
        if (!recoveryAllowed || target)
            std::rethrow_exception(failure);
        recoveryAllowed = false;
        std::optional<GoogleDriveFile> existing;
        try {
            // Looks for a same-named file under the parent; a lookup failure other than
            // cancellation is treated as no match.
            existing = co_await findChild(name, parentId, std::nullopt, true);
        } catch (const DriveCancelled&) {
            throw;
        } catch (...) {
            existing.reset();
        }
        if (existing) {
            // An update must not name parents: Drive refuses them there.
            target = existing->id;
            metadata.parents.reset();
            // The body is rewritten without parents, and reset removes the earlier one.
            BodyResult rewritten = co_await writeBodyOffThread(metadata.toJson(), localPath, mimeType, boundary);
            if (!rewritten.error.isEmpty())
                throw DriveFileError(rewritten.error);
            body.reset(rewritten.path);
        }
    }
}

#pragma once

#include "FakeHttpServer.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <functional>

namespace wendle::test {

struct FakeDriveItem {
    QString id;
    QString name;
    QString mimeType;
    QString parent;  // "root" for the top of the drive
    QByteArray content;
    bool trashed = false;
};

// A Google Drive v3 server in memory: list with the "q" expressions the app
// sends, get, create, rename, delete and multipart upload by POST and PATCH.
// It checks bearer tokens, refuses "parents" in an update as Drive does, and
// can be scripted to answer the next matching requests differently (401,
// 429, 5xx with or without Retry-After) or to hold a request unanswered.
class FakeDriveServer {
public:
    using Matcher = std::function<bool(const RecordedRequest&)>;

    explicit FakeDriveServer(std::function<bool(const QString& token)> tokenIsValid);

    QUrl baseUrl() const { return m_http.baseUrl(); }
    FakeHttpServer& http() { return m_http; }
    const QList<RecordedRequest>& requests() const { return m_http.requests(); }

    // The next requests that match get these answers, one each, in order.
    void script(Matcher match, QList<FakeResponse> responses);
    static Matcher any();
    static Matcher uploads();
    int holdCount() const { return m_held; }

    QString addFolder(const QString& name, const QString& parent = QStringLiteral("root"));
    QString addFile(const QString& name, const QString& parent, const QByteArray& content);
    QHash<QString, FakeDriveItem>& items() { return m_items; }
    // Ids of the untrashed top-level folders of that name.
    QStringList topFolders(const QString& name) const;
    // Every item below a folder by its path: folders map to "<folder>".
    QMap<QString, QByteArray> tree(const QString& folderId) const;
    // Paths that occur more than once below a folder (duplicates).
    QStringList duplicatePaths(const QString& folderId) const;


private:
    FakeResponse handle(const RecordedRequest& request);
    FakeResponse list(const RecordedRequest& request);
    FakeResponse get(const QString& id);
    FakeResponse insertNew(const QJsonObject& metadata, const QString& mimeType, const QByteArray& content);
    FakeResponse create(const RecordedRequest& request);
    FakeResponse update(const QString& id, const RecordedRequest& request);
    FakeResponse remove(const QString& id);
    FakeResponse upload(const QString& id, const RecordedRequest& request);
    QString newId();
    void collect(const QString& folderId, const QString& prefix, QList<QPair<QString, QByteArray>>& out) const;

    FakeHttpServer m_http;
    std::function<bool(const QString&)> m_tokenIsValid;
    QList<QPair<Matcher, QList<FakeResponse>>> m_scripts;
    QHash<QString, FakeDriveItem> m_items;
    int m_counter = 0;
    int m_held = 0;
};

}  // namespace wendle::test

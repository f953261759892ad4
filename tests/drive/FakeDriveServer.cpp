/*
 * Emulates the Drive v3 files API in memory behind a FakeHttpServer fallback handler. handle()
 * first serves queued scripted responses, then checks the bearer token through the injected
 * predicate, then routes by path and method to list, get, create, update, delete or multipart
 * upload. Every handler works on one id-keyed item table whose items point at their parent by id.
 * "root" stands for the top of the drive. The tree helpers walk that table so tests can compare
 * the fake's contents with local files.
 */
#include "FakeDriveServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace wendle::test {
namespace {

const QString kFolder = QStringLiteral("application/vnd.google-apps.folder");

FakeResponse driveError(int status, const QString& message)
{
    // Wraps the status and message in Drive's {"error":{...}} JSON shape.
    QJsonObject error{{QStringLiteral("code"), status}, {QStringLiteral("message"), message}};
    return FakeResponse::json(status, QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}).toJson(QJsonDocument::Compact));
}

QJsonObject resource(const FakeDriveItem& item)
{
    // Size goes out as a decimal string, because the app's file decoder rejects a numeric size.
    return {{QStringLiteral("id"), item.id},
            {QStringLiteral("name"), item.name},
            {QStringLiteral("mimeType"), item.mimeType},
            {QStringLiteral("trashed"), item.trashed},
            {QStringLiteral("modifiedTime"), QStringLiteral("2026-01-01T00:00:00.000Z")},
            {QStringLiteral("size"), QString::number(item.content.size())}};
}

// One clause of a "q" expression: the words and quoted values in order.
struct Clause {
    QStringList words;
    QStringList values;
};

// Splits "q" at " and " outside quoted values; a quoted value takes "\x" as x.
std::optional<QList<Clause>> parseQuery(const QString& q)
{
    QList<Clause> clauses(1);
    QString word;
    const auto flush = [&] {
        if (word.isEmpty())
            return;
        if (word == QLatin1String("and"))
            clauses.append(Clause{});
        else
            clauses.last().words.append(word);
        word.clear();
    };
    for (qsizetype i = 0; i < q.size(); ++i) {
        const QChar c = q[i];
        if (c == QLatin1Char('\'')) {
            // Flushes first, so text running into a quote still forms its own word.
            flush();
            QString value;
            for (++i; i < q.size() && q[i] != QLatin1Char('\''); ++i) {
                if (q[i] == QLatin1Char('\\') && i + 1 < q.size())
                    ++i;
                value += q[i];
            }
            // The inner loop ran off the end without finding a closing quote.
            if (i >= q.size())
                return std::nullopt;
            clauses.last().words.append(QStringLiteral("'"));
            clauses.last().values.append(value);
        } else if (c == QLatin1Char(' ')) {
            flush();
        } else {
            word += c;
        }
    }
    flush();
    return clauses;
}

struct Bytes {
    QByteArray data;
    qsizetype pos = 0;
    QByteArray until(const QByteArray& marker)
    {
        // A missing marker returns empty and leaves pos where it was. An empty result can
        // therefore mean either an empty span or no marker.
        const qsizetype end = data.indexOf(marker, pos);
        if (end < 0)
            return {};
        const QByteArray out = data.mid(pos, end - pos);
        pos = end + marker.size();
        return out;
    }
};

}  // namespace

FakeDriveServer::FakeDriveServer(std::function<bool(const QString&)> tokenIsValid)
    : m_tokenIsValid(std::move(tokenIsValid))
{
    // Every request the underlying server has no other answer for comes here.
    m_http.setFallback([this](const RecordedRequest& request) { return handle(request); });
}

void FakeDriveServer::script(Matcher match, QList<FakeResponse> responses)
{
    // Scripts are tried in the order they were added, and each matching request takes one
    // response.
    m_scripts.append({std::move(match), std::move(responses)});
}

FakeDriveServer::Matcher FakeDriveServer::any()
{
    return [](const RecordedRequest&) { return true; };
}

FakeDriveServer::Matcher FakeDriveServer::uploads()
{
    return [](const RecordedRequest& r) { return r.path.startsWith(QLatin1String("/upload/")); };
}

QString FakeDriveServer::newId()
{
    // Ids run "id1", "id2", … through every add and insert, and are never reused after a delete.
    return QStringLiteral("id%1").arg(++m_counter);
}

QString FakeDriveServer::addFolder(const QString& name, const QString& parent)
{
    const QString id = newId();
    m_items.insert(id, {id, name, kFolder, parent, {}, false});
    return id;
}

QString FakeDriveServer::addFile(const QString& name, const QString& parent, const QByteArray& content)
{
    const QString id = newId();
    m_items.insert(id, {id, name, QStringLiteral("text/plain"), parent, content, false});
    return id;
}

QStringList FakeDriveServer::topFolders(const QString& name) const
{
    QStringList ids;
    for (const FakeDriveItem& item : m_items) {
        // Only untrashed folders directly under "root" count.
        if (item.parent == QLatin1String("root") && item.name == name && item.mimeType == kFolder && !item.trashed)
            ids.append(item.id);
    }
    return ids;
}

void FakeDriveServer::collect(const QString& folderId, const QString& prefix,
                              QList<QPair<QString, QByteArray>>& out) const
{
    // Depth first: a folder is listed as "<folder>" and its children then get "name/" as their
    // prefix. Sibling order follows the hash table, so it is not fixed.
    for (const FakeDriveItem& item : m_items) {
        if (item.parent != folderId || item.trashed)
            continue;
        const QString path = prefix + item.name;
        if (item.mimeType == kFolder) {
            out.append({path, "<folder>"});
            collect(item.id, path + QLatin1Char('/'), out);
        } else {
            out.append({path, item.content});
        }
    }
}

QMap<QString, QByteArray> FakeDriveServer::tree(const QString& folderId) const
{
    QList<QPair<QString, QByteArray>> all;
    collect(folderId, {}, all);
    QMap<QString, QByteArray> out;
    // Sorts by path; same-named siblings collapse to one entry here, which duplicatePaths reports
    // instead.
    for (const auto& [path, content] : all)
        out.insert(path, content);
    return out;
}

QStringList FakeDriveServer::duplicatePaths(const QString& folderId) const
{
    QList<QPair<QString, QByteArray>> all;
    collect(folderId, {}, all);
    QHash<QString, int> counts;
    for (const auto& entry : all)
        ++counts[entry.first];
    QStringList duplicates;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > 1)
            duplicates.append(it.key());
    }
    return duplicates;
}

FakeResponse FakeDriveServer::handle(const RecordedRequest& request)
{
    // Scripted answers come before the token check, so a script can answer even unauthenticated
    // requests.
    for (qsizetype i = 0; i < m_scripts.size(); ++i) {
        if (!m_scripts[i].first(request))
            continue;
        const FakeResponse scripted = m_scripts[i].second.takeFirst();
        // A script is dropped once its last response is used, so later requests fall through to
        // normal handling.
        if (m_scripts[i].second.isEmpty())
            m_scripts.removeAt(i);
        if (scripted.mode == FakeResponse::Mode::hang)
            ++m_held;
        return scripted;
    }
    const QByteArray auth = request.header("authorization");
    // Skips the 7 characters of "Bearer " before validating the token.
    if (!auth.startsWith("Bearer ") || !m_tokenIsValid(QString::fromUtf8(auth.mid(7))))
        return driveError(401, QStringLiteral("Invalid Credentials"));

    const QString files = QStringLiteral("/drive/v3/files");
    const QString uploadsPath = QStringLiteral("/upload/drive/v3/files");
    if (request.path == files && request.method == "GET")
        return list(request);
    if (request.path == files && request.method == "POST")
        return create(request);
    if (request.path.startsWith(files + QLatin1Char('/'))) {
        // The rest of the path after "/drive/v3/files/" is taken as the file id.
        const QString id = request.path.mid(files.size() + 1);
        if (request.method == "GET")
            return get(id);
        if (request.method == "PATCH")
            return update(id, request);
        if (request.method == "DELETE")
            return remove(id);
    }
    if (request.path == uploadsPath && request.method == "POST")
        return upload({}, request);
    if (request.path.startsWith(uploadsPath + QLatin1Char('/')) && request.method == "PATCH")
        return upload(request.path.mid(uploadsPath.size() + 1), request);
    return driveError(404, QStringLiteral("Not Found"));
}

FakeResponse FakeDriveServer::list(const RecordedRequest& request)
{
    // The "q" value is fully decoded before parsing, so escaped quotes arrive as backslash and
    // quote.
    const std::optional<QList<Clause>> clauses =
        parseQuery(request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded));
    if (!clauses)
        return driveError(400, QStringLiteral("Invalid Value"));
    QJsonArray found;
    for (const FakeDriveItem& item : std::as_const(m_items)) {
        bool match = true;
        // Every clause must hold. Each has to be one of the five shapes below; any other shape
        // fails the whole request with 400.
        for (const Clause& c : *clauses) {
            const QStringList w = c.words;
            if (w == QStringList{QStringLiteral("'"), QStringLiteral("in"), QStringLiteral("parents")})
                match &= item.parent == c.values[0];
            else if (w == QStringList{QStringLiteral("name"), QStringLiteral("="), QStringLiteral("'")})
                match &= item.name == c.values[0];
            else if (w == QStringList{QStringLiteral("trashed"), QStringLiteral("="), QStringLiteral("false")})
                match &= !item.trashed;
            else if (w == QStringList{QStringLiteral("mimeType"), QStringLiteral("="), QStringLiteral("'")})
                match &= item.mimeType == c.values[0];
            else if (w == QStringList{QStringLiteral("mimeType"), QStringLiteral("!="), QStringLiteral("'")})
                match &= item.mimeType != c.values[0];
            else
                return driveError(400, QStringLiteral("Invalid Value"));
        }
        if (match)
            found.append(resource(item));
    }
    return FakeResponse::json(200, QJsonDocument(QJsonObject{{QStringLiteral("files"), found}}).toJson(QJsonDocument::Compact));
}

FakeResponse FakeDriveServer::get(const QString& id)
{
    if (!m_items.contains(id))
        return driveError(404, QStringLiteral("File not found: ") + id);
    return FakeResponse::json(200, QJsonDocument(resource(m_items[id])).toJson(QJsonDocument::Compact));
}

FakeResponse FakeDriveServer::insertNew(const QJsonObject& metadata, const QString& mimeType, const QByteArray& content)
{
    const QJsonArray parents = metadata.value(QStringLiteral("parents")).toArray();
    // Only the first parent is used, and no parents means "root".
    const QString parent = parents.isEmpty() ? QStringLiteral("root") : parents.first().toString();
    // A parent id that is not stored gets 404, as Drive answers.
    if (parent != QLatin1String("root") && !m_items.contains(parent))
        return driveError(404, QStringLiteral("File not found: ") + parent);
    const QString id = newId();
    m_items.insert(id, {id, metadata.value(QStringLiteral("name")).toString(), mimeType, parent, content, false});
    return FakeResponse::json(200, QJsonDocument(resource(m_items[id])).toJson(QJsonDocument::Compact));
}

FakeResponse FakeDriveServer::create(const RecordedRequest& request)
{
    const QJsonObject metadata = QJsonDocument::fromJson(request.body).object();
    // Plain creation stores no content; a missing mimeType becomes application/octet-stream.
    return insertNew(metadata,
                     metadata.value(QStringLiteral("mimeType")).toString(QStringLiteral("application/octet-stream")), {});
}

FakeResponse FakeDriveServer::update(const QString& id, const RecordedRequest& request)
{
    if (!m_items.contains(id))
        return driveError(404, QStringLiteral("File not found: ") + id);
    const QJsonObject metadata = QJsonDocument::fromJson(request.body).object();
    // Refused with 403, as Drive does; only the name can change here.
    if (metadata.contains(QStringLiteral("parents")))
        return driveError(403, QStringLiteral("The parents field is not directly writable in update requests."));
    if (metadata.contains(QStringLiteral("name")))
        m_items[id].name = metadata.value(QStringLiteral("name")).toString();
    return FakeResponse::json(200, QJsonDocument(resource(m_items[id])).toJson(QJsonDocument::Compact));
}

FakeResponse FakeDriveServer::remove(const QString& id)
{
    if (!m_items.contains(id))
        return driveError(404, QStringLiteral("File not found: ") + id);
    QStringList doomed{id};
    // Collects the item and all its descendants by growing the list while walking it. Each item
    // has one parent, so none is added twice.
    for (qsizetype i = 0; i < doomed.size(); ++i) {
        for (const FakeDriveItem& item : std::as_const(m_items)) {
            if (item.parent == doomed[i])
                doomed.append(item.id);
        }
    }
    for (const QString& gone : doomed)
        m_items.remove(gone);
    FakeResponse r = FakeResponse::text(204, {});
    return r;
}

FakeResponse FakeDriveServer::upload(const QString& id, const RecordedRequest& request)
{
    // Only the multipart upload type is accepted.
    if (request.query.queryItemValue(QStringLiteral("uploadType")) != QLatin1String("multipart"))
        return driveError(400, QStringLiteral("Bad upload type"));
    const QByteArray contentType = request.header("content-type");
    const qsizetype b = contentType.indexOf("boundary=");
    if (!contentType.startsWith("multipart/related") || b < 0)
        return driveError(400, QStringLiteral("Bad content type"));
    // Skips the 9 characters of "boundary=" and takes the rest of the header as the boundary.
    const QByteArray boundary = contentType.mid(b + 9);
    Bytes body{request.body};
    // The body must start with the boundary line. An empty preamble alone is ambiguous, so pos
    // also has to have moved past the marker.
    if (body.until("--" + boundary + "\r\n") != QByteArray() || body.pos == 0)
        return driveError(400, QStringLiteral("Bad multipart body"));
    // Skips the metadata part's headers.
    body.until("\r\n\r\n");
    const QByteArray metadataBytes = body.until("\r\n--" + boundary + "\r\n");
    const QByteArray mediaHead = body.until("\r\n\r\n");
    // The expected layout is "--B", metadata headers, a blank line, JSON, "--B", "Content-Type:
    // X", a blank line, content, "--B--", with CRLF line ends.
    const QByteArray content = body.until("\r\n--" + boundary + "--\r\n");
    // Nothing may follow the closing boundary, and the media part must start with its Content-Type
    // line.
    if (body.pos != body.data.size() || !mediaHead.startsWith("Content-Type: "))
        return driveError(400, QStringLiteral("Bad multipart body"));
    const QJsonObject metadata = QJsonDocument::fromJson(metadataBytes).object();
    if (id.isEmpty())
        return insertNew(metadata, QString::fromLatin1(mediaHead.mid(14)), content);
    if (!m_items.contains(id))
        return driveError(404, QStringLiteral("File not found: ") + id);
    if (metadata.contains(QStringLiteral("parents")))
        return driveError(403, QStringLiteral("The parents field is not directly writable in update requests."));
    FakeDriveItem& item = m_items[id];
    // The name is kept when the metadata leaves it out; the content is always replaced and the
    // MIME type is left as it was.
    item.name = metadata.value(QStringLiteral("name")).toString(item.name);
    item.content = content;
    return FakeResponse::json(200, QJsonDocument(resource(item)).toJson(QJsonDocument::Compact));
}

}  // namespace wendle::test

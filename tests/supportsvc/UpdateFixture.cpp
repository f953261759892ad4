/*
 * Test doubles for the updater. A minimal HTTP/1.1 server on localhost answers the feed and the
 * archive paths from its public fields. An Ed25519 key pair made with OpenSSL signs release bytes.
 * A libarchive writer builds .tar.gz images in memory from lists of entries, and small helpers lay
 * out or read an installed tree. Tests set feed, files, cutAfter and ignoreRange before the code
 * under test fetches, and afterwards read feedRequests and archiveRanges to see what was asked
 * for.
 */
#include "UpdateFixture.h"

#include "support/UpdateInstall.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <memory>

FakeUpdateServer::FakeUpdateServer()
{
    // Port 0 lets the system pick a free port; url() reads it back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // Loops because several connections can be pending when the signal fires.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            // The partial-request buffer is dropped with its socket; deleteLater is used because
            // this runs inside the socket's own signal.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

QUrl FakeUpdateServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void FakeUpdateServer::serve(QTcpSocket* socket)
{
    // Data arrives in pieces, so it builds up per socket until the blank line that ends the
    // headers; any request body is ignored.
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // Splitting on '\n' leaves the '\r' on each line, which is why the request line is trimmed and
    // the Range value comes out through trimmed().
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.clear();
    // "GET /a/2.1.tar.gz HTTP/1.1" splits into three parts, and part 1 is the path.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    const QString path = QString::fromUtf8(requestLine.value(1));
    QByteArray range;
    for (const QByteArray& line : lines.mid(1)) {
        // The header name is matched case-insensitively; mid(6) skips "range:".
        if (line.toLower().startsWith("range:"))
            range = line.mid(6).trimmed();
    }

    // The announced length is passed in separately, so a cut answer can promise more bytes than it
    // sends; each answer closes the connection.
    auto respond = [socket](int status, const QByteArray& reason, const QByteArray& body, qint64 announced) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        head += "Content-Length: " + QByteArray::number(announced) + "\r\nConnection: close\r\n\r\n";
        socket->write(head + body);
        socket->flush();
        socket->disconnectFromHost();
    };

    if (path == QLatin1String("/feed.json")) {
        ++feedRequests;
        respond(200, "OK", feed, feed.size());
        return;
    }
    // Unknown paths get 404 and are not recorded in archiveRanges.
    if (!files.contains(path)) {
        respond(404, "Not Found", {}, 0);
        return;
    }
    // Records an empty value when the request had no Range header.
    archiveRanges << range;
    const QByteArray bytes = files.value(path);
    qint64 start = 0;
    int status = 200;
    // For "bytes=1000-" the '-' is at index 10, so mid(6, 4) gives "1000" and the answer is 206.
    // With ignoreRange set, the full file is sent with 200.
    if (!range.isEmpty() && !ignoreRange && range.startsWith("bytes=")) {
        start = range.mid(6, range.indexOf('-') - 6).toLongLong();
        status = 206;
    }
    const QByteArray body = bytes.mid(start);
    if (cutAfter) {
        // std::exchange makes the cut one-shot: only the next archive answer is cut, and later
        // ones are sent whole.
        const qint64 cut = *std::exchange(cutAfter, std::nullopt);
        // Announces the full remaining length but sends only cut bytes, then aborts, so the client
        // sees a short body.
        respond(status, "Partial", body.left(cut), body.size());
        socket->abort();
        return;
    }
    respond(status, status == 206 ? "Partial Content" : "OK", body, body.size());
}

TestSigningKey::TestSigningKey()
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                      &EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    EVP_PKEY_keygen_init(context.get());
    EVP_PKEY_keygen(context.get(), &made);
    // Kept as void* so the header needs no OpenSSL types; the destructor frees it.
    key = made;
}

TestSigningKey::~TestSigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key)); }

QByteArray TestSigningKey::publicKey() const
{
    // Ed25519 public keys are 32 raw bytes.
    QByteArray raw(32, '\0');
    size_t length = 32;
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key), reinterpret_cast<unsigned char*>(raw.data()), &length);
    return raw;
}

QByteArray TestSigningKey::sign(const QByteArray& data) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 signs in one shot, so no digest is given to DigestSignInit.
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key));
    // Ed25519 signatures are always 64 bytes.
    QByteArray signature(64, '\0');
    size_t length = 64;
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    return signature;
}

QByteArray makeTarGz(const QList<ArchiveEntry>& entries)
{
    QByteArray out;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    // The write callback appends every compressed chunk to out, so the archive is built entirely
    // in memory.
    archive_write_open(
        writer, &out, nullptr,
        [](archive*, void* target, const void* data, size_t size) -> la_ssize_t {
            static_cast<QByteArray*>(target)->append(static_cast<const char*>(data), qsizetype(size));
            return la_ssize_t(size);
        },
        nullptr);
    for (const ArchiveEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.toUtf8().constData());
        switch (e.kind) {
        case ArchiveEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, e.content.size());
            break;
        case ArchiveEntry::Kind::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveEntry::Kind::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.constData());
            break;
        // A hard link is written as a regular entry that names its target; no data follows it.
        case ArchiveEntry::Kind::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.content.constData());
            break;
        }
        // Folders always get 0755, whatever their mode field says.
        archive_entry_set_perm(entry, mode_t(e.kind == ArchiveEntry::Kind::folder ? 0755 : e.mode));
        archive_write_header(writer, entry);
        // Only regular files carry data after their header.
        if (e.kind == ArchiveEntry::Kind::file)
            archive_write_data(writer, e.content.constData(), size_t(e.content.size()));
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

QList<ArchiveEntry> releaseEntries(const QString& version)
{
    // A release tree holding the binary that echoes its version, a library with a relative symlink
    // to it, and the manifest that installedVersion() reads.
    return {
        {"bin", ArchiveEntry::Kind::folder, {}, 0755},
        {"bin/wendle", ArchiveEntry::Kind::file, "#!/bin/sh\necho " + version.toUtf8() + "\n", 0755},
        {"lib", ArchiveEntry::Kind::folder, {}, 0755},
        {"lib/libwendle.so", ArchiveEntry::Kind::file, QByteArray(4096, 'L'), 0644},
        {"lib/libwendle.so.1", ArchiveEntry::Kind::symlink, "libwendle.so", 0777},
        {UpdateInstall::manifestName, ArchiveEntry::Kind::file,
         QJsonDocument(QJsonObject{{"version", version}}).toJson(), 0644},
    };
}

void writeInstall(const QString& root, const QString& version)
{
    // Unlike releaseEntries(), this writes only the binary and the manifest, with no lib folder.
    QDir().mkpath(root + "/bin");
    QFile binary(root + "/bin/wendle");
    binary.open(QIODevice::WriteOnly);
    binary.write("#!/bin/sh\necho " + version.toUtf8() + "\n");
    binary.setPermissions(binary.permissions() | QFileDevice::ExeOwner);
    binary.close();
    QFile manifest(root + "/" + UpdateInstall::manifestName);
    manifest.open(QIODevice::WriteOnly);
    manifest.write(QJsonDocument(QJsonObject{{"version", version}}).toJson());
}

QString installedVersion(const QString& root)
{
    QFile manifest(root + "/" + UpdateInstall::manifestName);
    // A missing manifest gives an empty string, and so does one without a version.
    if (!manifest.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(manifest.readAll()).object().value("version").toString();
}

/*
 * Builds a multipart/related upload body in a new temporary file: a JSON metadata part, then the
 * local file's bytes copied in 1 MiB chunks, then the closing boundary. Once the file exists,
 * every failure goes through fail, which closes and deletes the partial file before throwing
 * DriveFileError.
 */
#include "drive/DriveErrors.h"
#include "drive/DriveTempFiles.h"
#include "drive/GoogleDriveAPIClient.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Bytes per read, so the source is never held in memory whole.
constexpr qint64 kCopyChunk = 1024 * 1024;

}  // namespace

QString writeMultipartBody(const QByteArray& metadataJson, const QString& localPath, const QString& mimeType,
                           const QByteArray& boundary)
{
    const QString path = QDir(QDir::tempPath())
                             .filePath(DriveTempFiles::kUploadPrefix
                                       + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                       + QStringLiteral(".") + DriveTempFiles::kUploadExtension);
    // O_EXCL fails instead of opening a path that already exists, and 0600 makes the file readable
    // and writable by its owner only.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DriveFileError(QStringLiteral("Could not create the upload file in the temporary folder."));
    QFile out;
    // With AutoCloseHandle, out owns the descriptor from here on; only when this open fails must
    // it be closed by hand.
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(path);
        throw DriveFileError(QStringLiteral("Could not create the upload file in the temporary folder."));
    }
    const auto fail = [&](const QString& message) {
        out.close();
        QFile::remove(path);
        throw DriveFileError(message);
    };
    QFile in(localPath);
    if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Could not read \"%1\": %2").arg(QDir::toNativeSeparators(localPath), in.errorString()));
    // Each part header ends with a blank CRLF line before its content; the file part's content
    // type is mimeType.
    const QByteArray head = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + metadataJson
                            + "\r\n--" + boundary + "\r\nContent-Type: " + mimeType.toUtf8() + "\r\n\r\n";
    if (out.write(head) != head.size())
        fail(QStringLiteral("Could not write the upload file: ") + out.errorString());
    for (;;) {
        const QByteArray chunk = in.read(kCopyChunk);
        // An empty read means either the end or an error, and in.error() tells which.
        if (chunk.isEmpty()) {
            if (in.error() != QFileDevice::NoError)
                fail(QStringLiteral("Could not read \"%1\": %2").arg(QDir::toNativeSeparators(localPath), in.errorString()));
            break;
        }
        if (out.write(chunk) != chunk.size())
            fail(QStringLiteral("Could not write the upload file: ") + out.errorString());
    }
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    // The flush comes before close so that a failed write is reported here instead of being lost.
    if (out.write(tail) != tail.size() || !out.flush())
        fail(QStringLiteral("Could not write the upload file: ") + out.errorString());
    out.close();
    return path;
}

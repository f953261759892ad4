/*
 * Unpacks a gzip-compressed tar update archive into a new folder, refusing any entry whose path or
 * link could land outside it. extract first creates the destination, which must not exist yet.
 * unpack then reads each entry header, checks that it stays inside, rewrites its path (and a hard
 * link's target) to an absolute path under the destination, and copies its data blocks to a disk
 * writer. The first bad entry stops the run and its reason goes through the optional error
 * pointer; extract then deletes the whole destination.
 */
#include "support/UpdateArchive.h"

#include <QDir>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

// A path inside the archive that stays inside the destination.
bool isContained(const QString& path)
{
    // Absolute paths and any ".." part are refused. Empty parts from "//" are skipped, so "a//b"
    // passes while "a/../b" does not.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !parts.contains(QStringLiteral(".."));
}

// A symbolic link's target, read from the folder of the link, stays inside.
bool linkStaysInside(const QString& entryPath, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    // The target is resolved against the link's own folder. For example, link "bin/tool" to
    // "../lib/x" cleans to "lib/x" and passes, while "../../x" cleans to "../x" and fails.
    const QString folder = QFileInfo(entryPath).path();
    const QString resolved = QDir::cleanPath(folder + QLatin1Char('/') + target);
    return resolved != QLatin1String("..") && !resolved.startsWith(QLatin1String("../"))
           && !resolved.startsWith(QLatin1Char('/'));
}

// Always returns false, so callers can write "return fail(...)". A null error pointer just drops
// the reason.
bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

bool unpack(const QString& archivePath, const QString& destination, QString* error)
{
    Reader reader(archive_read_new(), &archive_read_free);
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // Reads the file in blocks of 65536 bytes.
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
        return fail(error, QStringLiteral("The update archive could not be opened."));

    Writer writer(archive_write_disk_new(), &archive_write_free);
    // Entries are checked above and written under `destination` by absolute
    // paths; the writer still refuses ".." and writing through links.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME
                                                     | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    // Entries are written as they are read, so a later failure leaves earlier files on disk until
    // extract removes the folder.
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const QString path = QString::fromUtf8(archive_entry_pathname(entry));
        if (!isContained(path))
            return fail(error, QStringLiteral("The update archive has an entry outside its folder: %1").arg(path));
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            if (!linkStaysInside(path, QString::fromUtf8(archive_entry_symlink(entry))))
                return fail(error, QStringLiteral("The update archive has a link leading out: %1").arg(path));
        } else if (const char* hardlink = archive_entry_hardlink(entry)) {
            if (!isContained(QString::fromUtf8(hardlink)))
                return fail(error, QStringLiteral("The update archive has a link leading out: %1").arg(path));
            // The hard link target is rewritten the same way as the entry's own path, so both name
            // places under destination.
            archive_entry_set_hardlink(entry, QFile::encodeName(destination + QLatin1Char('/')
                                                                + QString::fromUtf8(hardlink)).constData());
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return fail(error, QStringLiteral("The update archive has an entry of an unknown kind: %1").arg(path));
        }
        archive_entry_set_pathname(entry, QFile::encodeName(destination + QLatin1Char('/') + path).constData());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return fail(error, QString::fromUtf8(archive_error_string(writer.get())));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        // Each block is written at the offset the reader reports for it.
        while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                return fail(error, QString::fromUtf8(archive_error_string(writer.get())));
        }
        // Only ARCHIVE_EOF ends an entry's data cleanly; a warning or failure status counts as
        // damage.
        if (read != ARCHIVE_EOF)
            return fail(error, QStringLiteral("The update archive is damaged."));
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return fail(error, QString::fromUtf8(archive_error_string(writer.get())));
    }
    if (status != ARCHIVE_EOF)
        return fail(error, QStringLiteral("The update archive is damaged."));
    // Closing the writer can still fail, and its error is reported like any other.
    return archive_write_close(writer.get()) == ARCHIVE_OK
           || fail(error, QString::fromUtf8(archive_error_string(writer.get())));
}

}  // namespace

namespace UpdateArchive {

bool extract(const QString& archivePath, const QString& destination, QString* error)
{
    // An existing destination is refused. Extraction then never mixes with older files, and the
    // cleanup below deletes only what this call created.
    if (QFileInfo::exists(destination) || !QDir().mkpath(destination))
        return fail(error, QStringLiteral("The update could not be unpacked beside the application."));
    if (unpack(archivePath, destination, error))
        return true;
    // A failed unpack leaves no partial update behind.
    QDir(destination).removeRecursively();
    return false;
}

}  // namespace UpdateArchive

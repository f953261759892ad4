#include "api/MCPFilePolicy.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isBelow(const QString& path, const QString& root)
{
    if (root.isEmpty())
        return false;
    if (root == QLatin1String("/"))
        return true;
    return path == root || path.startsWith(root + u'/');
}

bool isBelowAny(const QString& path, const QStringList& roots)
{
    for (const QString& root : roots) {
        if (isBelow(path, root))
            return true;
    }
    return false;
}

QStringList cleaned(const QStringList& roots)
{
    QStringList result;
    for (const QString& root : roots) {
        if (QDir::isAbsolutePath(root))
            result << QDir::cleanPath(root);
    }
    return result;
}

// The roots as they really are on disk; a root that does not exist holds nothing.
QStringList canonical(const QStringList& roots)
{
    QStringList result;
    for (const QString& root : roots) {
        const QString real = QFileInfo(root).canonicalFilePath();
        if (!real.isEmpty())
            result << real;
    }
    return result;
}

QString relativeRefusal()
{
    return QStringLiteral("The 'path' must be absolute (or start with ~/).");
}

}  // namespace

MCPFolders MCPFolders::standard(const QString& home, const QString& outputFolder, const QStringList& userList)
{
    MCPFolders folders;
    folders.readable = userList.isEmpty() ? QStringList{home, outputFolder} : userList;
    folders.writable = QStringList{outputFolder} + userList;
    return folders;
}

namespace MCPFilePolicy {

QString expandHome(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

Decision checkRead(const QString& argument, const QStringList& roots, qint64 maxBytes)
{
    const QString expanded = expandHome(argument);
    if (!QDir::isAbsolutePath(expanded))
        return {{}, relativeRefusal()};
    const QString path = QDir::cleanPath(expanded);
    // The same answer whether or not the file exists, so a refusal tells
    // nothing about folders the agent may not read.
    const QString outside = QStringLiteral("Wendle reads only files in the folders it allows (%1); %2 is outside them.")
                                .arg(cleaned(roots).join(QStringLiteral(", ")), path);
    if (!isBelowAny(path, cleaned(roots)))
        return {{}, outside};
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    if (real.isEmpty())
        return {{}, QStringLiteral("Couldn't read an audio file at %1.").arg(path)};
    if (!isBelowAny(real, canonical(roots)))
        return {{}, outside};
    const QFileInfo target(real);
    if (!target.isFile())
        return {{}, QStringLiteral("Couldn't read an audio file at %1.").arg(path)};
    if (target.size() > maxBytes) {
        return {{}, QStringLiteral("%1 is larger than the %2 MiB a transcription may read.")
                        .arg(path, QString::number(maxBytes / (1024 * 1024)))};
    }
    return {real, {}};
}

Decision checkWrite(const QString& target, const QStringList& roots)
{
    if (!QDir::isAbsolutePath(target))
        return {{}, relativeRefusal()};
    const QString path = QDir::cleanPath(target);
    const QString outside = QStringLiteral("Wendle writes audio only into the folders it allows (%1); %2 is outside them.")
                                .arg(cleaned(roots).join(QStringLiteral(", ")), path);
    if (!isBelowAny(path, cleaned(roots)))
        return {{}, outside};
    // The nearest folder that exists decides where the write really lands.
    QString existing = QFileInfo(path).absolutePath();
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/"))
        existing = QFileInfo(existing).absolutePath();
    if (!isBelowAny(QFileInfo(existing).canonicalFilePath(), canonical(roots)))
        return {{}, outside};
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return {{}, QStringLiteral("Couldn't write audio to %1: not a regular file").arg(path)};
    return {path, {}};
}

}  // namespace MCPFilePolicy

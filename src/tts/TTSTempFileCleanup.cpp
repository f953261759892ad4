#include "tts/TTSTempFileCleanup.h"

#include "base/WendleLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TTSTempFileCleanup {

int sweep()
{
    return sweep(QDir::tempPath(), QDateTime::currentDateTimeUtc());
}

int sweep(const QString& directory, const QDateTime& now)
{
    const QDateTime cutoff = now.addSecs(-3600);
    int removed = 0;
    const QStringList names = QDir(directory).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden
                                                       | QDir::System);
    for (const QString& name : names) {
        if (!name.startsWith(QStringLiteral("wendle-tts-")) && !name.startsWith(QStringLiteral("wendle-export-")))
            continue;
        const QFileInfo info(directory + u'/' + name);
        QDateTime modified = info.lastModified().toUTC();
        if (!modified.isValid())
            modified = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        if (modified < cutoff && QFile::remove(info.filePath()))
            ++removed;
    }
    if (removed > 0)
        WendleLog::log(QStringLiteral("TTSTempFileCleanup: removed %1 stale temp file(s)").arg(removed));
    return removed;
}

}  // namespace TTSTempFileCleanup

/*
 * Hands out fresh paths in the private runtime folder and prunes older outputs. newPath first
 * deletes any prefixed file past the age limit, then, under a lock, trims this run's list of
 * handed-out paths to leave room for one more. removeAll clears both the files and the list.
 */
#include "api/MCPSpeechOutputs.h"

#include "base/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <deque>
#include <mutex>

namespace MCPSpeechOutputs {
namespace {

const QString prefix = QStringLiteral("wendle-speech-");

// The paths handed out by this run, oldest first: modification times alone
// cannot order files written within one clock tick.
struct HandedOut {
    std::mutex lock;
    std::deque<QString> paths;
};

HandedOut& handedOut()
{
    static HandedOut instance;
    return instance;
}

QFileInfoList outputs()
{
    return QDir(Paths::privateRuntimeDirectory()).entryInfoList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
}

}  // namespace

QString newPath(const QString& ext)
{
    // Files last modified before now minus keptFor (60 minutes) are removed, whichever run wrote
    // them.
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addSecs(
        -std::chrono::duration_cast<std::chrono::seconds>(keptFor).count());
    for (const QFileInfo& output : outputs()) {
        if (output.lastModified().toUTC() < oldest)
            QFile::remove(output.absoluteFilePath());
    }
    const QString path = QDir(Paths::privateRuntimeDirectory())
                             .filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'.' + ext);
    HandedOut& all = handedOut();
    std::lock_guard guard(all.lock);
    // One place is left for the new file.
    while (all.paths.size() >= size_t(keptFiles)) {
        QFile::remove(all.paths.front());
        all.paths.pop_front();
    }
    all.paths.push_back(path);
    return path;
}

void removeAll()
{
    for (const QFileInfo& output : outputs())
        QFile::remove(output.absoluteFilePath());
    HandedOut& all = handedOut();
    std::lock_guard guard(all.lock);
    all.paths.clear();
}

}  // namespace MCPSpeechOutputs

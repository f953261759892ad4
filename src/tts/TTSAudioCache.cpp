/*
 * Keeps synthesised audio in one folder, each file named by a SHA-256 of the request's cache key
 * plus its format, with a JSON sidecar of the same stem. lookup holds the entry's stem and touches
 * its modification time, which eviction reads as the last use. adopt moves a finished file in,
 * writes the sidecar and posts the added bytes to a single-thread worker, where account keeps a
 * running total and evict deletes the oldest unheld stems once the total passes the cap. clear
 * runs on that worker too. Worker tasks and hold releases reach the cache through a weak pointer
 * and do nothing once it is gone.
 */
#include "tts/TTSAudioCache.h"
#include "base/AtomicFile.h"

#include "base/WendleLog.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace {

// Seconds since 2001-01-01 00:00:00 UTC, the sidecar's time base.
double referenceSeconds(const QDateTime& moment)
{
    // For example, one minute after the reference gives 60.0.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference.msecsTo(moment) / 1000.0;
}

QString stemOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}

}  // namespace

TTSAudioCache& TTSAudioCache::shared()
{
    // Created on first use and kept for the life of the process.
    static TTSAudioCache cache(defaultDirectory());
    return cache;
}

QString TTSAudioCache::defaultDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/Wendle/TTS");
}

TTSAudioCache::TTSAudioCache(const QString& directory)
    : m_directory(directory), m_alive(std::make_shared<TTSAudioCache*>(this))
{
    QDir().mkpath(m_directory);
    // With one thread, the posted accounting, eviction and clearing run one at a time in posting
    // order; m_cachedTotal relies on this.
    m_worker.setMaxThreadCount(1);
}

TTSAudioCache::~TTSAudioCache()
{
    // Lets tasks that are already posted finish while the object is still whole.
    m_worker.waitForDone();
}

QString TTSAudioCache::key(const TTSRequest& request)
{
    return QString::fromLatin1(QCryptographicHash::hash(request.cacheKey().toUtf8(), QCryptographicHash::Sha256).toHex());
}

static QString entryName(const TTSRequest& request)
{
    return TTSAudioCache::key(request) + u'.' + TTSAudioFormats::rawValue(request.format);
}

std::shared_ptr<void> TTSAudioCache::holdStem(const QString& stem)
{
    {
        QMutexLocker locker(&m_holdsLock);
        ++m_holds[stem];
    }
    std::weak_ptr<TTSAudioCache*> alive = m_alive;
    // A null pointer with a deleter: the deleter runs when the last copy of the returned hold is
    // gone. Holds are counted per stem, so two readers of one entry each keep it held, and
    // removing a stem at zero keeps m_holds to the stems in use.
    return std::shared_ptr<void>(nullptr, [alive, stem](void*) {
        if (const auto cache = alive.lock()) {
            QMutexLocker locker(&(*cache)->m_holdsLock);
            if (--(*cache)->m_holds[stem] <= 0)
                (*cache)->m_holds.remove(stem);
        }
    });
}

bool TTSAudioCache::isHeld(const QString& stem) const
{
    QMutexLocker locker(&m_holdsLock);
    return m_holds.contains(stem);
}

std::optional<TTSAudioCache::Entry> TTSAudioCache::lookup(const TTSRequest& request)
{
    const QString path = m_directory + u'/' + entryName(request);
    // Hold before checking, so an eviction running now either sees the hold
    // or has already removed the file, which then reads as a miss.
    auto hold = holdStem(key(request));
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return Entry{path, std::move(hold)};
}

bool TTSAudioCache::adopt(const QString& tempFile, const TTSRequest& request, std::optional<double> durationSeconds)
{
    const QString name = entryName(request);
    const QString destination = m_directory + u'/' + name;
    QDir().mkpath(m_directory);

    // rename(2) replaces the destination in one step; across file systems the
    // file is first copied beside the destination and renamed from there.
    QString source = tempFile;
    QString staged;
    // Any failure of the direct rename, not only one across file systems, takes the copy path.
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) != 0) {
        staged = m_directory + QStringLiteral("/.incoming-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const bool copied = QFile::copy(source, staged);
        const bool moved = copied
            && std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(destination).constData()) == 0;
        if (!moved) {
            QFile::remove(staged);
            WendleLog::log(QStringLiteral("TTS.cache: adopt failed for ") + name + QStringLiteral(": ")
                           + (copied ? QStringLiteral("could not rename into the cache folder")
                                     : QStringLiteral("could not copy into the cache folder")));
            return false;
        }
        // The source is removed only after the rename has succeeded; on the failure above it stays
        // where it was.
        QFile::remove(source);
    }
    WendleLog::log(QStringLiteral("TTS.cache: adopted ") + name + QStringLiteral(" (")
                   + TTSProviderIDs::rawValue(request.voice.provider) + u'/' + request.voice.id + u')');

    const qint64 size = QFileInfo(destination).size();
    QJsonObject sidecar{{QStringLiteral("providerID"), TTSProviderIDs::rawValue(request.voice.provider)},
                        {QStringLiteral("voiceID"), request.voice.id},
                        {QStringLiteral("speed"), request.speed},
                        {QStringLiteral("format"), TTSAudioFormats::rawValue(request.format)}};
    if (durationSeconds)
        sidecar.insert(QStringLiteral("durationSeconds"), *durationSeconds);
    sidecar.insert(QStringLiteral("sizeBytes"), size);
    sidecar.insert(QStringLiteral("createdAt"), referenceSeconds(QDateTime::currentDateTimeUtc()));
    const QByteArray json = QJsonDocument(sidecar).toJson(QJsonDocument::Compact);
    // The sidecar only describes the audio; the cached audio serves without it.
    if (const std::optional<QString> failure =
            writeFileAtomically(m_directory + u'/' + key(request) + QStringLiteral(".json"), json))
        WendleLog::log(QStringLiteral("TTS.cache: could not write the sidecar of ") + name + QStringLiteral(": ") + *failure);
    // Both the audio and the sidecar are counted, since totalBytes and evict measure every file in
    // the folder.
    const qint64 added = size + json.size();
    std::weak_ptr<TTSAudioCache*> alive = m_alive;
    m_worker.start([alive, added] {
        if (const auto cache = alive.lock())
            (*cache)->account(added);
    });
    return true;
}

void TTSAudioCache::account(qint64 added)
{
    const qint64 cap = m_maxBytes.load();
    if (cap <= 0)
        return;
    // The first call after start or clear recounts the folder, which already holds the adopted
    // file, so added is not counted twice; later calls just add it.
    m_cachedTotal = m_cachedTotal ? *m_cachedTotal + added : totalBytes();
    if (*m_cachedTotal > cap) {
        // If the folder cannot be listed, the old total stays above the cap, and eviction is tried
        // again on the next adoption.
        if (const auto remaining = evict(cap))
            m_cachedTotal = remaining;
    }
}

qint64 TTSAudioCache::totalBytes() const
{
    qint64 total = 0;
    const auto entries = QDir(m_directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : entries)
        total += info.size();
    return total;
}

std::optional<qint64> TTSAudioCache::evict(qint64 limit)
{
    QDir dir(m_directory);
    if (!dir.exists())
        return std::nullopt;
    struct Group {
        QString stem;
        QStringList paths;
        qint64 size = 0;
        QDateTime date;
    };
    QList<Group> groups;
    QHash<QString, qsizetype> index;
    // Files are grouped by their name up to the last dot, so an entry's audio and its .json
    // sidecar are counted, dated and deleted together.
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString stem = stemOf(info.fileName());
        auto it = index.find(stem);
        if (it == index.end()) {
            it = index.insert(stem, groups.size());
            groups.append(Group{stem, {}, 0, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)});
        }
        Group& group = groups[*it];
        group.paths.append(info.absoluteFilePath());
        group.size += info.size();
        // A group's date is the newest modification time among its files, so a lookup that touched
        // the audio keeps the whole group fresh.
        group.date = std::max(group.date, info.lastModified().toUTC());
    }
    qint64 total = 0;
    for (const Group& group : groups)
        total += group.size;
    if (total <= limit)
        return total;
    // Oldest first; the sort is stable, so equal dates keep the name order of the listing.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.date < b.date; });
    for (const Group& group : groups) {
        if (total <= limit)
            break;
        // A held group is skipped but its bytes stay in the total, so when only held groups remain
        // the returned total can stay above the limit.
        if (isHeld(group.stem))
            continue;
        for (const QString& path : group.paths) {
            const qint64 size = QFileInfo(path).size();
            // Only the bytes of files actually removed are subtracted, so a failed delete leaves
            // them counted.
            if (QFile::remove(path))
                total -= size;
        }
    }
    return total;
}

void TTSAudioCache::clear()
{
    std::weak_ptr<TTSAudioCache*> alive = m_alive;
    m_worker.start([alive] {
        if (const auto cache = alive.lock()) {
            QDir((*cache)->m_directory).removeRecursively();
            QDir().mkpath((*cache)->m_directory);
            (*cache)->m_cachedTotal.reset();
        }
    });
}

void TTSAudioCache::waitForIdle()
{
    m_worker.waitForDone();
}

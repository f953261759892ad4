#pragma once

#include "tts/records/TTSRequest.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

// Synthesised cloud audio on disk, so a repeated text plays without a new
// request. A flat folder of "<sha256 of the cache key>.<format>" files, each
// with a JSON sidecar. Adoption counts the bytes added; when the running total
// passes the cap, the least recently used entries are deleted, except those a
// reader still holds.
class TTSAudioCache {
public:
    static constexpr qint64 defaultMaxBytes = 500'000'000;

    // Keeps an entry out of eviction while it is alive.
    struct Entry {
        QString path;
        std::shared_ptr<void> hold;
    };

    // "Wendle/TTS" under the user's cache folder.
    static TTSAudioCache& shared();
    static QString defaultDirectory();

    explicit TTSAudioCache(const QString& directory);
    ~TTSAudioCache();

    QString directory() const { return m_directory; }
    // A cap of 0 or less switches accounting and eviction off.
    void setMaxBytes(qint64 bytes) { m_maxBytes.store(bytes); }
    qint64 maxBytes() const { return m_maxBytes.load(); }

    // The entry's file, touched as just used; nothing when absent.
    std::optional<Entry> lookup(const TTSRequest& request);
    // Moves a complete audio file into the cache as the request's entry, by a
    // rename inside the cache folder so a reader never sees half a file.
    // False (logged) when the move fails; the file then stays where it was.
    bool adopt(const QString& tempFile, const TTSRequest& request, std::optional<double> durationSeconds);

    // Bytes of every file in the folder.
    qint64 totalBytes() const;
    // Empties the folder (asynchronously, in order with accounting).
    void clear();
    // Blocks until posted accounting, eviction and clearing have run.
    void waitForIdle();

    static QString key(const TTSRequest& request);

private:
    void account(qint64 added);
    // Deletes least recently used entries not in use until the folder is at
    // or under the limit; the bytes really deleted are subtracted. Nothing
    // when the folder cannot be listed.
    std::optional<qint64> evict(qint64 limit);
    std::shared_ptr<void> holdStem(const QString& stem);
    bool isHeld(const QString& stem) const;

    QString m_directory;
    std::atomic<qint64> m_maxBytes{defaultMaxBytes};
    std::optional<qint64> m_cachedTotal;  // on the worker only
    QThreadPool m_worker;

    mutable QMutex m_holdsLock;
    QHash<QString, int> m_holds;
    std::shared_ptr<TTSAudioCache*> m_alive;
};

/*
 * Stores dictation audio as 16-bit mono 16 kHz WAV clips in one folder, one file per UUID. save()
 * converts float samples to PCM behind a hand-built 44-byte header and hands the bytes to
 * writeFileAtomically; load() walks the RIFF chunks back into floats. The background methods share
 * a one-thread pool, so saves and removals run in the order they were queued, and the destructor
 * drains that pool first. Listing, pruning, purging and statistics all go through clipFiles(),
 * which sees only .wav names in the folder.
 */
#include "dictation/DictationAudioStore.h"
#include "base/AtomicFile.h"

#include "base/WendleLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSampleRate = 16000;

void appendU32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendU16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

// A 44-byte PCM header with one 16-bit channel, giving a byte rate of 16000 × 2 = 32000 and a
// block align of 2. One second of audio gives 32000 data bytes and a RIFF size of 32036.
QByteArray wavHeader(quint32 dataBytes)
{
    QByteArray header;
    header.append("RIFF");
    appendU32(header, 36 + dataBytes);
    header.append("WAVEfmt ");
    appendU32(header, 16);
    appendU16(header, 1);  // PCM
    appendU16(header, 1);  // mono
    appendU32(header, kSampleRate);
    appendU32(header, kSampleRate * 2);
    appendU16(header, 2);
    appendU16(header, 16);
    header.append("data");
    appendU32(header, dataBytes);
    return header;
}

bool isClip(const QString& fileName)
{
    // The .wav suffix is matched without regard to case, and names that start with a dot are
    // skipped.
    return fileName.toLower().endsWith(QLatin1String(".wav")) && !fileName.startsWith(QLatin1Char('.'));
}

}  // namespace

DictationAudioStore::DictationAudioStore(QString directory, QObject* parent)
    : QObject(parent), directory_(std::move(directory))
{
    QDir().mkpath(directory_);
    queue_.setMaxThreadCount(1);  // one after the other, in submission order
}

DictationAudioStore::~DictationAudioStore()
{
    // Queued tasks hold a raw pointer to this store, so they must finish before it is destroyed.
    queue_.waitForDone();
}

DictationAudioStore& DictationAudioStore::shared()
{
    // Built on the first call and kept until the program exits.
    static DictationAudioStore store(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/DictationAudio"));
    return store;
}

QString DictationAudioStore::clipPath(const QUuid& id) const
{
    return directory_ + QLatin1Char('/') + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
}

std::optional<QString> DictationAudioStore::save(const std::vector<float>& samples, const QUuid& id) const
{
    if (samples.empty())
        return std::nullopt;
    // Caps the sample count so the RIFF size, 36 + 2 × count, still fits in 32 bits.
    if (samples.size() > (0xFFFFFFFFu - 36) / 2)
        return QStringLiteral("The recording is too long for a WAV clip");
    QByteArray data;
    data.reserve(qsizetype(samples.size() * 2));
    for (const float sample : samples) {
        // NaN or infinite samples become silence. Other samples are clamped to ±1 and scaled by
        // 32767, so 0.5 becomes lround(16383.5) = 16384.
        const float clipped = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
        appendU16(data, quint16(qint16(std::lround(clipped * 32767.0f))));
    }
    // Creates the folder again in case it was removed after construction.
    QDir().mkpath(directory_);
    return writeFileAtomically(clipPath(id), wavHeader(quint32(data.size())) + data);
}

std::optional<std::vector<float>> DictationAudioStore::load(const QUuid& id) const
{
    const QString path = clipPath(id);
    if (!QFile::exists(path))
        return std::nullopt;
    QFile file(path);
    const auto fail = [&](const QString& why) -> std::optional<std::vector<float>> {
        WendleLog::log(QStringLiteral("[DictationAudioStore] load failed for ") + id.toString(QUuid::WithoutBraces).toUpper()
                       + QStringLiteral(": ") + why);
        return std::nullopt;
    };
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray bytes = file.readAll();
    // Needs at least the 12-byte RIFF/WAVE preamble, and chunks are walked from just after it.
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return fail(QStringLiteral("not a WAV file"));
    int channels = 0;
    int bits = 0;
    int format = 0;
    qsizetype pos = 12;
    while (pos + 8 <= bytes.size()) {
        const QByteArray chunkId = bytes.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + pos + 4);
        const qsizetype body = pos + 8;
        // A fmt chunk must come before the data chunk; otherwise format stays 0 and the data chunk
        // is rejected.
        if (chunkId == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
            format = qFromLittleEndian<quint16>(bytes.constData() + body);
            channels = qFromLittleEndian<quint16>(bytes.constData() + body + 2);
            bits = qFromLittleEndian<quint16>(bytes.constData() + body + 14);
        } else if (chunkId == "data") {
            if (format != 1 || bits != 16 || channels < 1)
                return fail(QStringLiteral("unsupported sample format"));
            // A data chunk that claims more than the file holds is read only as far as the bytes
            // go. Frames are whole blocks of 2 × channels bytes, and only the first channel's
            // sample is kept, so 400 bytes of stereo give 100 samples.
            const qsizetype available = std::min<qsizetype>(size, bytes.size() - body);
            const qsizetype frames = available / (2 * channels);
            std::vector<float> samples(size_t(frames), 0.0f);
            for (qsizetype i = 0; i < frames; ++i) {
                const auto value = qint16(qFromLittleEndian<quint16>(bytes.constData() + body + i * 2 * channels));
                // Divides by 32768, so a saved 16384 reads back as exactly 0.5.
                samples[size_t(i)] = float(value) / 32768.0f;
            }
            return samples;
        }
        pos = body + size + (size & 1);  // chunks are padded to even sizes
    }
    return fail(QStringLiteral("no audio data chunk"));
}

bool DictationAudioStore::hasAudio(const QUuid& id) const
{
    return QFile::exists(clipPath(id));
}

void DictationAudioStore::remove(const QUuid& id) const
{
    QFile::remove(clipPath(id));
}

std::optional<QString> DictationAudioStore::linkAudio(const QUuid& from, const QUuid& to) const
{
    const QString source = clipPath(from);
    if (!QFile::exists(source))
        return std::nullopt;
    const QString target = clipPath(to);
    // link() fails when the target exists, so any old clip under `to` is removed first. A missing
    // source is not an error and links nothing.
    QFile::remove(target);
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
        return QString::fromLocal8Bit(strerror(errno));
    return std::nullopt;
}

QStringList DictationAudioStore::clipFiles() const
{
    QStringList files;
    const QDir dir(directory_);
    for (const QString& name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (isClip(name))
            files << dir.filePath(name);
    }
    return files;
}

int DictationAudioStore::pruneOlderThan(int days, const QDateTime& now) const
{
    // Example: 30 days puts the cutoff 2 592 000 seconds before now. A clip modified exactly at
    // the cutoff is kept, and one with no valid time is never removed.
    const QDateTime cutoff = now.addSecs(-qint64(days) * 86400);
    int count = 0;
    for (const QString& path : clipFiles()) {
        const QDateTime modified = QFileInfo(path).lastModified();
        if (!modified.isValid() || modified >= cutoff)
            continue;
        QFile::remove(path);
        ++count;
    }
    if (count > 0) {
        WendleLog::log(QStringLiteral("[DictationAudioStore] pruned %1 clip(s) older than %2 days").arg(count).arg(days));
    }
    return count;
}

int DictationAudioStore::purgeAll() const
{
    int count = 0;
    for (const QString& path : clipFiles())
        count += QFile::remove(path) ? 1 : 0;
    if (count > 0)
        WendleLog::log(QStringLiteral("[DictationAudioStore] purged %1 clip(s)").arg(count));
    return count;
}

DictationAudioStore::Stats DictationAudioStore::storageStats() const
{
    Stats stats;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const QString& path : clipFiles()) {
        // Every clip file counts, even one whose stat fails, but that file's bytes are left out.
        ++stats.count;
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        // Hard links share one file: count its bytes once.
        if (seen.insert({info.st_dev, info.st_ino}).second)
            stats.bytes += info.st_size;
    }
    return stats;
}

void DictationAudioStore::saveInBackground(std::vector<float> samples, QUuid id,
                                           std::function<void(std::optional<QString>)> done)
{
    // The task uses the raw pointer, which the destructor's wait keeps valid. The QPointer only
    // guards the hop back that delivers `done`.
    QPointer<DictationAudioStore> self(this);
    queue_.start([self, store = this, samples = std::move(samples), id, done = std::move(done)] {
        auto error = store->save(samples, id);
        if (error) {
            WendleLog::log(QStringLiteral("[DictationAudioStore] save failed for ")
                           + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": ") + *error);
            // After a failed save, the clip under that id is removed so that no earlier clip stays
            // behind for it.
            store->remove(id);
        }
        if (done && self)
            QMetaObject::invokeMethod(self, [done, error] { done(error); }, Qt::QueuedConnection);
    });
}

void DictationAudioStore::removeInBackground(QUuid id)
{
    // This runs behind any pending save of the same id, so the removal always comes after that
    // save.
    queue_.start([store = this, id] { store->remove(id); });
}

void DictationAudioStore::waitForBackgroundWork()
{
    queue_.waitForDone();
}

#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

// Keeps the audio of recent dictations, one WAV clip per history entry
// (16-bit PCM, 16 kHz, mono) named after the entry's id. The folder is the
// only record. The synchronous operations may run on any thread; the
// background queue runs saves and deletes one after the other, so a delete
// queued after a save of the same clip always wins.
class DictationAudioStore : public QObject {
    Q_OBJECT
public:
    struct Stats {
        int count = 0;
        qint64 bytes = 0;
    };

    explicit DictationAudioStore(QString directory, QObject* parent = nullptr);
    ~DictationAudioStore() override;

    // The app's store in <app data>/DictationAudio.
    static DictationAudioStore& shared();

    const QString& directory() const { return directory_; }
    // <directory>/<UPPER-CASE UUID>.wav
    QString clipPath(const QUuid& id) const;

    // Writes the clip through a temporary file, so a failed write leaves no
    // partial clip. Empty samples write nothing. Returns the error text.
    std::optional<QString> save(const std::vector<float>& samples, const QUuid& id) const;
    // The clip's samples (channel 0); nothing when missing or unreadable.
    std::optional<std::vector<float>> load(const QUuid& id) const;
    bool hasAudio(const QUuid& id) const;
    void remove(const QUuid& id) const;
    // Makes `to`'s clip a hard link to `from`'s; returns the error text.
    std::optional<QString> linkAudio(const QUuid& from, const QUuid& to) const;
    // Removes clips last modified before now − days; `now` is injectable.
    int pruneOlderThan(int days, const QDateTime& now = QDateTime::currentDateTime()) const;
    int purgeAll() const;
    Stats storageStats() const;

    // Background queue, in submission order. `done` runs on the thread of
    // this object with the error text of the save, if any.
    void saveInBackground(std::vector<float> samples, QUuid id,
                          std::function<void(std::optional<QString> error)> done = {});
    void removeInBackground(QUuid id);
    // Blocks until every queued operation ran (tests, shutdown).
    void waitForBackgroundWork();

private:
    QStringList clipFiles() const;

    QString directory_;
    QThreadPool queue_;
};

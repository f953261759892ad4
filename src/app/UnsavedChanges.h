#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

// What the app could not write to disk and holds in memory until it can: a
// full disk must not cost a dictation, a note or a setting. Each held write
// is kept under a key with the way to write it again, which reads the value
// held at that moment; while anything is held every write is tried again
// after a pause, and the user is told what is not saved yet. What is too
// large to hold (a recording) is only named as not kept, until a later write
// of its kind succeeds.
class UnsavedChanges : public QObject {
    Q_OBJECT
public:
    // Writes the value and gives the failure's reason, or none once the
    // value is written (or there is nothing a retry could write).
    using Write = std::function<std::optional<QString>()>;

    explicit UnsavedChanges(std::chrono::milliseconds retryInterval, QObject* parent = nullptr);

    // Runs `write` now. When it fails the write is held under `key` and
    // tried again until it succeeds; `what` names the records in the
    // message ("dictation history"). A success releases the key. `value` is
    // what the write holds, kept for a view that shows the record again
    // while it is held (a page shown anew starts from it, not from the older
    // file).
    bool save(const QString& key, const QString& what, Write write, QVariant value = {});
    // Forgets a held write whose records are gone (a deleted note), or a
    // loss that a later write of its kind made good.
    void drop(const QString& key);
    // Tells the user that `what` ("the recording of a dictation") could not
    // be written and is not kept; nothing is retried. Told until `drop(key)`.
    void notKept(const QString& key, const QString& what, const QString& reason);
    // Tries every held write once more, at once.
    void retryNow();

    bool isEmpty() const { return m_held.empty() && m_lost.empty(); }
    // Whether a write waits under `key`: the record on disk is older than
    // the one in memory.
    bool holds(const QString& key) const { return m_held.count(key) > 0; }
    // The value handed in with the write held under `key`; none when
    // nothing is held there.
    std::optional<QVariant> heldValue(const QString& key) const;
    // The records not saved yet, each named once.
    QStringList unsavedRecords() const;
    // What the user is told while anything is held or lost; empty when
    // nothing is.
    QString message() const;

signals:
    void changed();

private:
    struct Held {
        QString what;
        Write write;
        QString reason;
        QVariant value;
    };

    struct Lost {
        QString what;
        QString reason;
    };

    QString heldMessage() const;
    QString lostMessage() const;

    QTimer m_retry;
    std::map<QString, Held> m_held;
    std::map<QString, Lost> m_lost;
};

#pragma once

#include "app/CanonicalProvider.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class UnifiedKeyStore;

// The text of a card's API key field. The stored key is read, and a typed
// key stored, on a worker: a keyring call waits on the secret service (and
// on any unlock prompt it raises, up to its time-out), which must never hold
// up the user interface thread. Reads and stores of every field run one at a
// time in the order they were made, so a read never overtakes the store of
// what was typed before it. A read that a later read or the user's typing
// has overtaken is dropped, so it never puts an older text back into the
// field. What the user types is handed on (typingPaused) once the typing
// pauses, not at every keystroke. The notice says, in the field's words,
// when the keyring did not keep the field's key.
class KeyField : public QObject {
    Q_OBJECT
public:
    static constexpr int savePauseMs = 500;

    explicit KeyField(QObject* parent = nullptr);

    // Starts reading the provider's stored key into the field; without a
    // provider or a store the field simply empties.
    void read(UnifiedKeyStore* keys, std::optional<CanonicalProvider> provider);
    // The user typed: the field holds that text from now on, and
    // typingPaused follows once no key has been typed for savePauseMs.
    void edit(const QString& text);
    // A pause still to come comes now (the provider changes, the card goes).
    void flushPause();
    // The pause to come is dropped: its text is being stored another way.
    void cancelPause() { m_pause.stop(); }
    bool pausePending() const { return m_pause.isActive(); }

    // Stores `key` as the provider's key, or removes the stored one when
    // none, after every keyring call of the fields queued before. The notice
    // says when the keyring asks the user for a password to keep it, and then
    // what it answered, however late. Gives whether the keyring kept it (or
    // still may: its prompt is open).
    QFuture<bool> store(UnifiedKeyStore& keys, CanonicalProvider provider, std::optional<QString> key);
    // Whether the store gave the key last stored to its readers at once,
    // before the keyring took it.
    bool heldWhileStoring() const { return m_held; }

    const QString& text() const { return m_text; }
    // Whether the field still waits for the stored key.
    bool isReading() const { return m_reading; }
    // Whether the keyring answered the last read: an empty field after one
    // it did not answer says nothing of whether a key is stored. True once
    // the user typed.
    bool readAnswered() const { return m_readAnswered; }
    // Empty while the keyring keeps what the field shows; else what went
    // wrong, why, and how long the key lasts.
    const QString& notice() const { return m_notice; }

    // The stored key, trimmed, read in turn with the fields' stores; none
    // when nothing is stored or it cannot be read.
    static QFuture<std::optional<QString>> readStored(UnifiedKeyStore& keys, CanonicalProvider provider);
    // Waits until every queued read and store has run (tests whose store
    // must outlive them).
    static void waitForKeyringCalls();

signals:
    void textChanged();
    void noticeChanged();
    void typingPaused();

private:
    void show(const QString& text);
    void setNotice(const QString& notice);

    QString m_text;
    QString m_notice;
    quint64 m_generation = 0;
    // Counts reads and stores: only the latest one's outcome is noticed.
    quint64 m_noticeGeneration = 0;
    bool m_reading = false;
    bool m_held = false;
    bool m_readAnswered = true;
    QTimer m_pause;
};

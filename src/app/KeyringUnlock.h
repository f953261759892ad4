#pragma once

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QMutex>
#include <QObject>

#include <atomic>

// The unlock prompt of a keyring that holds our items locked (a login that
// did not unlock it). A read never waits on that prompt: the keychain finds
// the item locked before it reads, answers at once that the keyring did not
// answer, and tells this. The first time in a launch that happens, the
// keyring is asked to show its unlock prompt; no read raises another, so a
// prompt the user cancelled stays away until the user asks for it again
// (request(), from a button). A prompt the user answers unlocks the keyring,
// and unlocked() tells the readers to read again.
//
// Any thread; the prompt is driven, and the signals come, on the
// application's thread.
class KeyringUnlock : public QObject {
    Q_OBJECT
public:
    enum class State {
        answering,  // nothing our reads asked for was found locked (since the last unlock)
        locked,     // found locked; no unlock prompt shows
        prompting,  // the keyring's unlock prompt is on screen
        cancelled,  // the user cancelled the prompt; it shows again only when asked for
    };

    static KeyringUnlock& shared();

    State state() const { return m_state.load(); }
    // Locked, with or without a prompt: what the keyring holds cannot be read.
    bool isLocked() const { return state() != State::answering; }

    // The user asks to unlock the keyring: its prompt shows (unless it does
    // already), also after a cancel.
    Q_INVOKABLE void request();

    // For the keychain, before it reads the item kept for `service` and
    // `account` (on its own thread): whether the read can be made without
    // waiting on the unlock prompt, asked of the Secret Service without
    // unlocking anything. The item is locked when it is found only in locked
    // collections, or not at all while the default collection is locked (what
    // a locked collection holds may not show). A locked item is told here,
    // and the first time in a launch its prompt is asked for.
    enum class Read { canRead, locked, unanswered };
    static Read beforeReading(const QString& service, const QString& account, int timeoutMs);

signals:
    void stateChanged();
    // The keyring answers again after it was found locked.
    void unlocked();

private slots:
    void promptCompleted(bool dismissed, const QDBusVariant& result);

private:
    KeyringUnlock();
    // What our reads found: their item only in locked collections (the first
    // time in a launch, the prompt is asked for), or readable.
    void foundLocked(const QList<QDBusObjectPath>& lockedItems);
    void foundAnswering();
    void setState(State state);
    // Asks the keyring to unlock the collections last found locked (its
    // default collection when none was), which shows its prompt.
    void showPrompt();
    void promptShown(const QString& promptPath);
    void stopWatchingPrompt();

    std::atomic<State> m_state{State::answering};
    // A prompt was shown without the user asking: no read shows another.
    std::atomic<bool> m_unaskedPromptShown{false};
    mutable QMutex m_lock;
    QList<QDBusObjectPath> m_lockedCollections;  // guarded by m_lock
    QString m_promptPath;  // the prompt being watched; application thread
};

/*
 * Implements KeyField on one process-wide OrderedKeyringCalls queue, so the reads and stores of
 * every field run in the order they were queued, away from the UI thread. Two counters filter the
 * results: m_generation rises with each read and each edit, and a read's text is shown only if
 * nothing newer came; m_noticeGeneration rises with each read and each store, and only the latest
 * one's outcome sets the notice. Each keystroke restarts a single-shot precise timer whose timeout
 * emits typingPaused, and flushPause fires it early. Results come back to the field through
 * whenFinished, or through invokeMethod on the application object for late keyring callbacks.
 */
#include "ui/settings/KeyField.h"

#include "app/OrderedKeyringCalls.h"
#include "app/ProviderCredentialStore.h"
#include "base/WhenFinished.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// A function-local static, created on first use and shared by all fields and readStored, so one
// queue orders every keyring call.
OrderedKeyringCalls& keyringCalls()
{
    static OrderedKeyringCalls calls;
    return calls;
}

QString unsavedNotice(const QString& reason)
{
    return QStringLiteral("Not saved: %1. Wendle uses this key only until it quits.").arg(reason);
}

const QString waitingNotice = QStringLiteral(
    "Waiting for the keyring: it is asking for a password in a window of its own. Answer it there to keep this "
    "key; Wendle uses it meanwhile.");

const QString unansweredNotice = QStringLiteral(
    "The keyring did not answer (it may be locked or waiting for its password), so the stored key could not be "
    "read. Unlock it, then open this page again.");

// Falls back to a fixed reason when the store gives none.
QString notSavedNotice(const UnifiedKeyStore& keys, CanonicalProvider provider)
{
    return unsavedNotice(keys.unsavedReason(provider).value_or(QStringLiteral("the keyring did not take it")));
}

// What a worker read carries back: the trimmed key, whether the keyring answered, and the store's
// unsaved or waiting state for the notice.
struct StoredKey {
    bool answered = true;
    std::optional<QString> key;
    std::optional<QString> unsavedReason;
    bool saveWaiting = false;
};

// The immediate result of a worker store; kept stays false unless the save or removal succeeds.
struct StoreOutcome {
    bool kept = false;
    QString notice;
};

}  // namespace

KeyField::KeyField(QObject* parent) : QObject(parent)
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(savePauseMs);
    // A coarse timer may fire up to 5 % early: the key is handed on only once
    // the whole pause after the last keystroke has passed.
    m_pause.setTimerType(Qt::PreciseTimer);
    connect(&m_pause, &QTimer::timeout, this, &KeyField::typingPaused);
}

QFuture<std::optional<QString>> KeyField::readStored(UnifiedKeyStore& keys, CanonicalProvider provider)
{
    // The store outlives every card: the app's is the process's one backend.
    return keyringCalls().queue([&keys, provider]() -> std::optional<QString> {
        // A stored key is trimmed; no key stays nullopt.
        std::optional<QString> stored = keys.load(provider);
        if (!stored)
            return std::nullopt;
        return stored->trimmed();
    });
}

void KeyField::waitForKeyringCalls()
{
    keyringCalls().waitForDone();
}

void KeyField::read(UnifiedKeyStore* keys, std::optional<CanonicalProvider> provider)
{
    // Both counters rise first, so an earlier read still in the queue loses both its text and its
    // notice.
    const quint64 generation = ++m_generation;
    const quint64 noticeGeneration = ++m_noticeGeneration;
    // The previous provider's key must not stay in view while the next one's is read.
    show(QString());
    setNotice(QString());
    // With no store or no provider the field stays empty, with no notice and no read pending.
    if (!keys || !provider) {
        m_reading = false;
        return;
    }
    m_reading = true;
    // The worker keeps a raw pointer, so the store has to outlive the queued call.
    UnifiedKeyStore* store = keys;
    const CanonicalProvider which = *provider;
    QFuture<StoredKey> reading = keyringCalls().queue([store, which] {
        StoredKey read;
        const UnifiedKeyStore::Loaded loaded = store->loadAnswering(which);
        read.answered = loaded.answered;
        if (loaded.key)
            read.key = loaded.key->trimmed();
        read.unsavedReason = store->unsavedReason(which);
        read.saveWaiting = store->saveWaiting(which);
        return read;
    });
    whenFinished(reading, this, [this, generation, noticeGeneration](const StoredKey& read) {
        // The notice precedence is a waiting save, then an unsaved reason, then an unanswered
        // read, else empty; e.g. an unanswered read while a save waits shows the waiting notice.
        if (noticeGeneration == m_noticeGeneration)
            setNotice(read.saveWaiting     ? waitingNotice
                      : read.unsavedReason ? unsavedNotice(*read.unsavedReason)
                      : !read.answered     ? unansweredNotice
                                           : QString());
        // The two checks are separate: a later store raises only the notice counter, so this
        // read's text still shows; a later edit raises only the text counter, so this read's
        // notice still shows.
        if (generation != m_generation)
            return;
        m_reading = false;
        m_readAnswered = read.answered;
        show(read.key.value_or(QString()));
    });
}

void KeyField::edit(const QString& text)
{
    // Raising only m_generation drops any read in flight; readAnswered turns true because the
    // user's text now stands.
    ++m_generation;
    m_reading = false;
    m_readAnswered = true;
    // start() restarts a running single-shot timer, so the pause is measured from the last
    // keystroke.
    m_pause.start();
    show(text);
}

void KeyField::flushPause()
{
    if (!m_pause.isActive())
        return;
    m_pause.stop();
    emit typingPaused();
}

QFuture<bool> KeyField::store(UnifiedKeyStore& keys, CanonicalProvider provider, std::optional<QString> key)
{
    const quint64 noticeGeneration = ++m_noticeGeneration;
    // holdWhileSaving is asked only when a key is stored; a removal leaves m_held false.
    m_held = key && keys.holdWhileSaving(*key, provider);
    // What the keyring says while the save runs and after it is over, which
    // may be minutes after the card has gone.
    const auto tell = [field = QPointer<KeyField>(this), noticeGeneration](const QString& notice) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [field, noticeGeneration, notice] {
            if (field && noticeGeneration == field->m_noticeGeneration)
                field->setNotice(notice);
        });
    };
    // keys is captured by reference, so the caller's store must outlive the queued call.
    QFuture<StoreOutcome> storing = keyringCalls().queue([&keys, provider, key, tell] {
        StoreOutcome outcome;
        if (key) {
            // The first callback reports that the keyring is waiting on its prompt, and the second
            // gives the final verdict, which may arrive well after this call returns; both go
            // through tell.
            const UnifiedKeyStore::SaveState state = keys.saveHearingOut(
                *key, provider, [tell] { tell(waitingNotice); },
                [&keys, provider, tell](bool kept) { tell(kept ? QString() : notSavedNotice(keys, provider)); });
            // A save the keyring's prompt still holds is not refused: it may yet be kept.
            outcome.kept = state != UnifiedKeyStore::SaveState::notSaved;
            // Saved maps to no notice, waiting to the waiting notice, and notSaved to the reason
            // the store gives.
            outcome.notice = state == UnifiedKeyStore::SaveState::saved     ? QString()
                             : state == UnifiedKeyStore::SaveState::waiting ? waitingNotice
                                                                            : notSavedNotice(keys, provider);
        } else {
            // A missing key means removal; a failed removal keeps its own notice.
            outcome.kept = keys.remove(provider);
            if (!outcome.kept)
                outcome.notice = QStringLiteral("Not removed: the keyring did not answer or refused, so the key "
                                                "stored before stays there.");
        }
        return outcome;
    });
    // The immediate outcome sets the notice if it is still the latest; a later verdict through
    // tell may replace it.
    whenFinished(storing, this, [this, noticeGeneration](const StoreOutcome& outcome) {
        if (noticeGeneration == m_noticeGeneration)
            setNotice(outcome.notice);
    });
    // Callers get only whether the key was kept, or may still be.
    return storing.then([](const StoreOutcome& outcome) { return outcome.kept; });
}

void KeyField::show(const QString& text)
{
    // An unchanged text emits nothing.
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

void KeyField::setNotice(const QString& notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    emit noticeChanged();
}

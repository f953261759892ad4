#include "ui/settings/KeyField.h"

#include "app/OrderedKeyringCalls.h"
#include "app/ProviderCredentialStore.h"
#include "base/WhenFinished.h"

namespace {

OrderedKeyringCalls& keyringCalls()
{
    static OrderedKeyringCalls calls;
    return calls;
}

QString unsavedNotice(const QString& reason)
{
    return QStringLiteral("Not saved: %1. Wendle uses this key only until it quits.").arg(reason);
}

struct StoredKey {
    std::optional<QString> key;
    std::optional<QString> unsavedReason;
};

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
    const quint64 generation = ++m_generation;
    const quint64 noticeGeneration = ++m_noticeGeneration;
    // The previous provider's key must not stay in view while the next one's is read.
    show(QString());
    setNotice(QString());
    if (!keys || !provider) {
        m_reading = false;
        return;
    }
    m_reading = true;
    UnifiedKeyStore* store = keys;
    const CanonicalProvider which = *provider;
    QFuture<StoredKey> reading = keyringCalls().queue([store, which] {
        StoredKey read;
        if (std::optional<QString> stored = store->load(which))
            read.key = stored->trimmed();
        read.unsavedReason = store->unsavedReason(which);
        return read;
    });
    whenFinished(reading, this, [this, generation, noticeGeneration](const StoredKey& read) {
        if (noticeGeneration == m_noticeGeneration)
            setNotice(read.unsavedReason ? unsavedNotice(*read.unsavedReason) : QString());
        if (generation != m_generation)
            return;
        m_reading = false;
        show(read.key.value_or(QString()));
    });
}

void KeyField::edit(const QString& text)
{
    ++m_generation;
    m_reading = false;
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
    QFuture<StoreOutcome> storing = keyringCalls().queue([&keys, provider, key] {
        StoreOutcome outcome;
        if (key) {
            outcome.kept = keys.save(*key, provider);
            if (!outcome.kept)
                outcome.notice = unsavedNotice(keys.unsavedReason(provider).value_or(
                    QStringLiteral("the keyring did not take it")));
        } else {
            outcome.kept = keys.remove(provider);
            if (!outcome.kept)
                outcome.notice = QStringLiteral("Not removed: the keyring did not answer or refused, so the key "
                                                "stored before stays there.");
        }
        return outcome;
    });
    whenFinished(storing, this, [this, noticeGeneration](const StoreOutcome& outcome) {
        if (noticeGeneration == m_noticeGeneration)
            setNotice(outcome.notice);
    });
    return storing.then([](const StoreOutcome& outcome) { return outcome.kept; });
}

void KeyField::show(const QString& text)
{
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

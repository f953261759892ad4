/*
 * Keeps a cached, thread-safe set of providers that have a usable key, so callers never block on
 * the keyring. A worker thread reads every provider and hands the result back through a queued
 * call, and readFinished installs it. keyChanged updates the cache at once and overrides the
 * answer of any read running when the change happened. All shared fields are guarded by m_lock,
 * and m_reading with m_readAgain fold overlapping refresh requests into one follow-up read.
 * Providers the keyring did not answer for are remembered, so a Secret Service signal or a
 * feature's answered read starts a fresh pass.
 */
#include "app/ProviderKeyPresence.h"

#include "app/Keychain.h"
#include "app/ProviderCredentialStore.h"
#include "base/WendleLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

ProviderKeyPresence& ProviderKeyPresence::shared()
{
    // Created once on first use, then moved to the application's thread and parented to it so that
    // queued calls and signals run there; without an application it stays on the creating thread
    // with no parent.
    static ProviderKeyPresence* presence = [] {
        auto* made = new ProviderKeyPresence;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            made->moveToThread(app->thread());
            made->setParent(app);
        }
        return made;
    }();
    return *presence;
}

std::optional<std::set<CanonicalProvider>> ProviderKeyPresence::known() const
{
    const std::lock_guard lock(m_lock);
    return m_present;
}

std::optional<bool> ProviderKeyPresence::has(CanonicalProvider provider)
{
    bool neverRead = false;
    {
        const std::lock_guard lock(m_lock);
        // An unanswered provider gives none rather than false, so no screen asks for a key the
        // locked keyring may still hold.
        if (m_present && !m_unanswered.contains(provider))
            return m_present->contains(provider);
        // Only a call made before any read has started or finished starts one.
        neverRead = !m_present && !m_reading;
    }
    if (neverRead)
        refresh();
    return std::nullopt;
}

bool ProviderKeyPresence::unanswered(CanonicalProvider provider) const
{
    const std::lock_guard lock(m_lock);
    return m_present && m_unanswered.contains(provider);
}

QString ProviderKeyPresence::unansweredText(const QString& providerName)
{
    return QStringLiteral("The keyring did not answer, so the stored %1 key could not be read").arg(providerName);
}

void ProviderKeyPresence::refresh()
{
    {
        const std::lock_guard lock(m_lock);
        // A request during a read only sets m_readAgain; readFinished then starts one more read
        // however many requests came in.
        if (m_reading) {
            m_readAgain = true;
            return;
        }
        m_reading = true;
        // Overrides left from earlier are cleared; only changes made while this read runs should
        // win over its result.
        m_changedDuringRead.clear();
        m_usableAfterChange.clear();
    }
    startRead();
}

void ProviderKeyPresence::refreshUnanswered()
{
    {
        const std::lock_guard lock(m_lock);
        // A read still running may have asked before the keyring could answer.
        if (!m_reading && (!m_present || m_unanswered.empty()))
            return;
    }
    refresh();
}

void ProviderKeyPresence::keyAnswered(CanonicalProvider provider)
{
    {
        const std::lock_guard lock(m_lock);
        if (m_reading || !m_present || !m_unanswered.contains(provider))
            return;
    }
    WendleLog::log(QStringLiteral("Key presence: the keyring answered for %1 again; reading every key anew")
                       .arg(CanonicalProviders::rawValue(provider)));
    refresh();
}

void ProviderKeyPresence::startRead()
{
    watchSecretService();
    // Each read waits on the keyring; a worker does the waiting.
    (void)QtConcurrent::run([this] {
        Found found;
        for (const CanonicalProvider provider : CanonicalProviders::all()) {
            const ProviderCredentialStore::KeyRead read = ProviderCredentialStore::readKeyQuietly(provider);
            if (!read.answered)
                found.unanswered.insert(provider);
            else if (read.key)
                found.present.insert(provider);
        }
        // The result goes back by a queued call, so m_present is only replaced on the object's
        // thread.
        QMetaObject::invokeMethod(this, [this, found] { readFinished(found); }, Qt::QueuedConnection);
    });
}

void ProviderKeyPresence::readFinished(Found found)
{
    bool again = false;
    size_t unanswered = 0;
    {
        const std::lock_guard lock(m_lock);
        // A keyChanged during the read is newer than the read's answer, so it decides both the
        // present and the unanswered result for that provider.
        for (const CanonicalProvider provider : m_changedDuringRead) {
            found.unanswered.erase(provider);
            if (m_usableAfterChange.contains(provider))
                found.present.insert(provider);
            else
                found.present.erase(provider);
        }
        m_changedDuringRead.clear();
        m_usableAfterChange.clear();
        m_present = std::move(found.present);
        m_unanswered = std::move(found.unanswered);
        unanswered = m_unanswered.size();
        again = std::exchange(m_readAgain, false);
        // m_reading stays true when another read follows, so changes made before that read
        // finishes are still recorded as overrides.
        m_reading = again;
    }
    if (unanswered > 0) {
        WendleLog::log(QStringLiteral("Key presence: the keyring did not answer for %1 providers; "
                                      "they count as without a key until it does")
                           .arg(unanswered));
    }
    if (again)
        startRead();
    emit changed();
}

void ProviderKeyPresence::watchSecretService()
{
    {
        const std::lock_guard lock(m_lock);
        // Connects at most once; the flag is set even when the backend is not the Secret Service,
        // so the check is not repeated.
        if (std::exchange(m_watching, true))
            return;
    }
    if (Keychain::backend() != Keychain::KeychainBackend::secretService)
        return;
    // The Secret Service announces a collection that is locked, unlocked,
    // created or loaded with this signal; watched from before the first read,
    // so an unlock during a read is not missed.
    QDBusConnection::sessionBus().connect(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("CollectionChanged"), this,
        SLOT(secretServiceChanged(QDBusObjectPath)));
}

void ProviderKeyPresence::secretServiceChanged(const QDBusObjectPath&)
{
    refreshUnanswered();
}

void ProviderKeyPresence::keyChanged(CanonicalProvider provider, bool usable)
{
    {
        const std::lock_guard lock(m_lock);
        if (m_reading) {
            m_changedDuringRead.insert(provider);
            if (usable)
                m_usableAfterChange.insert(provider);
            else
                m_usableAfterChange.erase(provider);
        }
        // A save or removal is the store's own answer, so the provider no longer counts as
        // unanswered.
        const bool wasUnanswered = m_unanswered.erase(provider) > 0;
        // Before the first read finishes there is no cache to change, and a change that leaves the
        // cache as it was emits nothing.
        if (!m_present || (!wasUnanswered && usable == m_present->contains(provider)))
            return;
        if (usable)
            m_present->insert(provider);
        else
            m_present->erase(provider);
    }
    // Queued, so changed is emitted on the object's thread even when keyChanged runs on another
    // thread.
    QMetaObject::invokeMethod(this, &ProviderKeyPresence::changed, Qt::QueuedConnection);
}

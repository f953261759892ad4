#include "app/ProviderKeyPresence.h"

#include "app/ProviderCredentialStore.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

ProviderKeyPresence& ProviderKeyPresence::shared()
{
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

void ProviderKeyPresence::refresh()
{
    {
        const std::lock_guard lock(m_lock);
        if (m_reading) {
            m_readAgain = true;
            return;
        }
        m_reading = true;
        m_changedDuringRead.clear();
        m_usableAfterChange.clear();
    }
    startRead();
}

void ProviderKeyPresence::startRead()
{
    // Each read waits on the keyring; a worker does the waiting.
    (void)QtConcurrent::run([this] {
        std::set<CanonicalProvider> present;
        for (const CanonicalProvider provider : CanonicalProviders::all()) {
            if (ProviderCredentialStore::loadKey(provider))
                present.insert(provider);
        }
        QMetaObject::invokeMethod(this, [this, present] { readFinished(present); }, Qt::QueuedConnection);
    });
}

void ProviderKeyPresence::readFinished(std::set<CanonicalProvider> present)
{
    bool again = false;
    {
        const std::lock_guard lock(m_lock);
        for (const CanonicalProvider provider : m_changedDuringRead) {
            if (m_usableAfterChange.contains(provider))
                present.insert(provider);
            else
                present.erase(provider);
        }
        m_changedDuringRead.clear();
        m_usableAfterChange.clear();
        m_present = std::move(present);
        again = std::exchange(m_readAgain, false);
        m_reading = again;
    }
    if (again)
        startRead();
    emit changed();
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
        if (!m_present || usable == m_present->contains(provider))
            return;
        if (usable)
            m_present->insert(provider);
        else
            m_present->erase(provider);
    }
    QMetaObject::invokeMethod(this, &ProviderKeyPresence::changed, Qt::QueuedConnection);
}

/*
 * Caches each provider's voice list, fetched asynchronously from the engine registry, and emits
 * changed when a list is first stored, replaced, or dropped. warmAll starts one fetch per provider
 * that has neither a list nor a fetch in flight, and gives providers with no key or no engine an
 * empty list at once. m_inFlight prevents duplicate fetches and setVoices clears it.
 * keyPresenceChanged and invalidate drop entries so the next warmAll fetches them again. Key
 * checks go through the injected callbacks, with the system provider always counted as keyed.
 */
#include "tts/playback/TTSVoiceCatalog.h"

#include "app/ProviderCredentialStore.h"
#include "app/ProviderKeyPresence.h"
#include "base/WendleLog.h"
#include "tts/providers/TTSEngineRegistry.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>

TTSVoiceCatalog& TTSVoiceCatalog::shared()
{
    static TTSVoiceCatalog* catalog = [] {
        // Key presence from the app's cache: a picker rebuilds on the window
        // thread, where a keyring read could hold the window.
        const auto keyUnanswered = [](TTSProviderID provider) { return ProviderKeychain::keyUnanswered(provider); };
        // Built on the first call only, owned by the application object, and told whenever key
        // presence changes.
        auto* made = new TTSVoiceCatalog(TTSEngineRegistry::shared(), &ProviderKeychain::hasKey, keyUnanswered, qApp);
        QObject::connect(&ProviderKeyPresence::shared(), &ProviderKeyPresence::changed, made,
                         &TTSVoiceCatalog::keyPresenceChanged);
        return made;
    }();
    return *catalog;
}

TTSVoiceCatalog::TTSVoiceCatalog(TTSEngineRegistry& registry, HasKey hasKey, KeyUnanswered keyUnanswered,
                                 QObject* parent)
    : QObject(parent), m_registry(registry), m_hasKey(std::move(hasKey)), m_keyUnanswered(std::move(keyUnanswered))
{
}

// nullopt means never listed or since dropped; an empty list means listed or skipped with no
// voices.
std::optional<QList<TTSVoice>> TTSVoiceCatalog::voices(TTSProviderID provider) const
{
    const auto it = m_voices.find(provider);
    if (it == m_voices.end())
        return std::nullopt;
    return *it;
}

bool TTSVoiceCatalog::hasKey(TTSProviderID provider) const
{
    // The system provider never needs a key. Without a hasKey callback, no other provider counts
    // as keyed.
    return provider == TTSProviderID::system || (m_hasKey && m_hasKey(provider));
}

bool TTSVoiceCatalog::keyUnanswered(TTSProviderID provider) const
{
    // True only for a provider without a key whose lookup, by the callback, has not answered yet.
    return !hasKey(provider) && m_keyUnanswered && m_keyUnanswered(provider);
}

void TTSVoiceCatalog::warmAll()
{
    for (const TTSProviderID provider : TTSProviderIDs::all()) {
        if (m_voices.contains(provider) || m_inFlight.contains(provider))
            continue;
        if (!hasKey(provider)) {
            setVoices(provider, {});
            continue;
        }
        const auto source = m_registry.provider(provider);
        if (!source) {
            setVoices(provider, {});
            continue;
        }
        m_inFlight.insert(provider);
        auto* watcher = new QFutureWatcher<QList<TTSVoice>>(this);
        connect(watcher, &QFutureWatcher<QList<TTSVoice>>::finished, this, [this, watcher, provider] {
            watcher->deleteLater();
            // A future with no result stores an empty list, which counts as listed, so warmAll
            // skips that provider until the entry is dropped.
            setVoices(provider, watcher->future().isValid() && watcher->future().resultCount() > 0
                                    ? watcher->result()
                                    : QList<TTSVoice>());
        });
        watcher->setFuture(source->voices());
    }
}

void TTSVoiceCatalog::setVoices(TTSProviderID provider, const QList<TTSVoice>& voices)
{
    // Compared before the insert, so an identical refetch is stored without a signal, while a
    // first empty list still emits.
    const bool changedList = !m_voices.contains(provider) || m_voices.value(provider) != voices;
    m_voices.insert(provider, voices);
    m_inFlight.remove(provider);
    WendleLog::log(QStringLiteral("TTS.catalog: %1 cached %2 voices")
                       .arg(TTSProviderIDs::rawValue(provider))
                       .arg(voices.size()));
    if (changedList)
        emit changed();
}

void TTSVoiceCatalog::keyPresenceChanged()
{
    // A list left empty for want of a key is fetched again once there is one.
    for (const TTSProviderID provider : TTSProviderIDs::all()) {
        const auto it = m_voices.constFind(provider);
        // Only empty lists of providers that now have a key are dropped. Nothing is fetched here;
        // the next warmAll does that.
        if (it != m_voices.constEnd() && it->isEmpty() && hasKey(provider))
            m_voices.erase(it);
    }
    // Emits even when no entry was dropped.
    emit changed();
}

void TTSVoiceCatalog::invalidate(TTSProviderID provider)
{
    // Clearing the in-flight mark lets warmAll start a new fetch. A fetch already running still
    // stores its list through setVoices when it finishes.
    m_inFlight.remove(provider);
    if (m_voices.remove(provider))
        emit changed();
}

#pragma once

#include "tts/records/TTSVoice.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

class TTSEngineRegistry;

// Every provider's voices for the screens, fetched once in the background.
// A provider without an entry has not been fetched (or was invalidated); an
// empty entry means no key or nothing could be listed. Main thread.
class TTSVoiceCatalog : public QObject {
    Q_OBJECT
public:
    // Whether a cloud provider's key is stored now.
    using HasKey = std::function<bool(TTSProviderID)>;
    // Whether the keyring did not answer for a cloud provider's key.
    using KeyUnanswered = std::function<bool(TTSProviderID)>;

    static TTSVoiceCatalog& shared();
    TTSVoiceCatalog(TTSEngineRegistry& registry, HasKey hasKey, KeyUnanswered keyUnanswered = {},
                    QObject* parent = nullptr);

    const QHash<TTSProviderID, QList<TTSVoice>>& voicesByProvider() const { return m_voices; }
    std::optional<QList<TTSVoice>> voices(TTSProviderID provider) const;

    // Fetches every provider without an entry and without a fetch under way.
    void warmAll();
    void setVoices(TTSProviderID provider, const QList<TTSVoice>& voices);
    // Forgets a provider's list; the next warmAll() fetches it again.
    void invalidate(TTSProviderID provider);
    bool hasKey(TTSProviderID provider) const;
    // A provider without a known key because the keyring was silent, not
    // because none is stored.
    bool keyUnanswered(TTSProviderID provider) const;
    // Which providers have keys changed: the screens show it, and a provider
    // listed as empty for want of a key is fetched again by the next warmAll().
    void keyPresenceChanged();

signals:
    void changed();

private:
    TTSEngineRegistry& m_registry;
    HasKey m_hasKey;
    KeyUnanswered m_keyUnanswered;
    QHash<TTSProviderID, QList<TTSVoice>> m_voices;
    QSet<TTSProviderID> m_inFlight;
};

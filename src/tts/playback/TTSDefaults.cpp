/*
 * Loads the user's stored speech choices into the playback controller and the audio cache, and
 * writes later choices back to the store. hydrateController first reads provider, voice, speed and
 * cache cap from the store and starts the catalogue fetching. It applies them at once when the
 * registry has no engine for the stored provider, and otherwise when that provider's voice-list
 * future finishes. The commit functions read the old value, write the store, update the controller
 * where there is one, and report to telemetry only on a real change. TTSSettingsTarget carries the
 * pointers every function here dereferences, and live() fills it from the shared objects.
 */
#include "tts/playback/TTSDefaults.h"

#include "app/DefaultsStore.h"
#include "tts/TTSAudioCache.h"
#include "tts/VoiceResolver.h"
#include "tts/playback/TTSPlaybackController.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/providers/SystemVoiceProvider.h"
#include "tts/providers/TTSEngineRegistry.h"

#include <QFutureWatcher>
#include <QPointer>

#include <cmath>

namespace {

// The hydrate path and the commit functions must use the same key for a choice, or a saved value
// is never read back.
const QString providerKey = QStringLiteral("tts.defaultProviderID");
const QString voiceKey = QStringLiteral("tts.defaultVoiceID");
const QString speedKey = QStringLiteral("tts.defaultSpeed");
const QString formatKey = QStringLiteral("tts.defaultExportFormat");
const QString cacheKey = QStringLiteral("tts.cacheMaxBytes");

}  // namespace

TTSSettingsTarget TTSSettingsTarget::live()
{
    return TTSSettingsTarget{&DefaultsStore::standard(), &TTSPlaybackController::shared(), &TTSAudioCache::shared(),
                             &TTSVoiceCatalog::shared(), &TTSEngineRegistry::shared(), &TTSTelemetry::shared()};
}

namespace TTSDefaults {

void hydrateController(TTSSettingsTarget target)
{
    // An absent key falls back to "system". A stored string that fromRawValue does not recognise
    // also ends up as the system provider.
    const TTSProviderID provider =
        TTSProviderIDs::fromRawValue(target.store->string(providerKey).value_or(QStringLiteral("system")))
            .value_or(TTSProviderID::system);
    const QString voiceId = target.store->string(voiceKey).value_or(QString());
    // An absent speed or cap reads as 0, which apply treats as unset: a speed of 0 or less becomes
    // 1.0, and a cap of 0 or less becomes defaultMaxBytes.
    const double speed = target.store->number(speedKey).value_or(0);
    const qint64 cap = qint64(target.store->number(cacheKey).value_or(0));
    target.catalog->warmAll();

    // Captures the target pointers and the values read above by value, so it can run after
    // hydrateController has returned.
    const auto apply = [target, voiceId, speed, cap](const QList<TTSVoice>& voices) {
        target.controller->setVoice(
            VoiceResolver::storedOrDefault(voiceId, voices, SystemVoiceProvider::staticDefaultVoice()));
        target.controller->setSpeed(speed > 0 ? speed : 1.0);
        target.cache->setMaxBytes(cap > 0 ? cap : TTSAudioCache::defaultMaxBytes);
    };
    const auto source = target.registry->provider(provider);
    // With no engine for the stored provider, apply runs now with an empty list, so speed and
    // cache cap are still set.
    if (!source) {
        apply({});
        return;
    }
    // Parented to the controller and handled in its context, so the handler is not called once the
    // controller is destroyed.
    auto* watcher = new QFutureWatcher<QList<TTSVoice>>(target.controller);
    QObject::connect(watcher, &QFutureWatcher<QList<TTSVoice>>::finished, target.controller, [watcher, apply] {
        watcher->deleteLater();
        // A future that finished with no result gives an empty list rather than reading a result
        // that is not there.
        apply(watcher->future().resultCount() > 0 ? watcher->result() : QList<TTSVoice>());
    });
    // The future is set after connecting, so its finished signal cannot be missed.
    watcher->setFuture(source->voices());
}

}  // namespace TTSDefaults

namespace TTSPreferences {

// The old voice is read before setVoice replaces it. Both provider and id are stored so
// hydrateController looks the voice up in the right provider's list, and telemetry hears only when
// id or provider differs.
void commitVoice(const TTSSettingsTarget& target, const TTSVoice& voice)
{
    const TTSVoice previous = target.controller->voice();
    target.store->setString(providerKey, TTSProviderIDs::rawValue(voice.provider));
    target.store->setString(voiceKey, voice.id);
    target.controller->setVoice(voice);
    if ((previous.id != voice.id || previous.provider != voice.provider) && target.telemetry)
        target.telemetry->voiceChanged(previous, voice);
}

void commitSpeed(const TTSSettingsTarget& target, double speed)
{
    const double previous = target.controller->speed();
    target.store->setDouble(speedKey, speed);
    target.controller->setSpeed(speed);
    // Differences of 0.001 or less are not reported, e.g. 1.0 to 1.0005.
    if (std::abs(previous - speed) > 0.001 && target.telemetry)
        target.telemetry->speedChanged(previous, speed);
}

void commitFormat(const TTSSettingsTarget& target, TTSAudioFormat format)
{
    // The old value comes from the store, defaulting to "mp3", so a first commit of mp3 reports no
    // change.
    const QString previous = target.store->string(formatKey).value_or(QStringLiteral("mp3"));
    const QString next = TTSAudioFormats::rawValue(format);
    target.store->setString(formatKey, next);
    if (previous != next && target.telemetry)
        target.telemetry->formatChanged(previous, next);
}

TTSAudioFormat storedFormat(const DefaultsStore& store)
{
    return TTSAudioFormats::fromRawValue(store.string(formatKey).value_or(QStringLiteral("mp3")))
        .value_or(TTSAudioFormat::mp3);
}

}  // namespace TTSPreferences

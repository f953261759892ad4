/*
 * Backs the text-to-speech settings card: speed, export format and cache cap are read from the
 * target's defaults store, and changes are written back through TTSPreferences. The voice shown
 * and the picker's selection stay in step because both go through showVoice. Construction seeds
 * them with the system provider's static default voice, then replaces it asynchronously with the
 * stored default once that provider lists its voices. The target's store, cache, registry and
 * controller are each checked for null before use, with a fallback value or no action when absent.
 */
#include "ui/settings/VoiceSettingsModel.h"

#include "app/AppState.h"
#include "base/WhenFinished.h"
#include "models/records/ByteCountText.h"
#include "tts/TTSAudioCache.h"
#include "tts/VoiceResolver.h"
#include "tts/playback/TTSPlaybackController.h"
#include "tts/providers/SystemVoiceProvider.h"
#include "tts/providers/TTSEngineRegistry.h"
#include "tts/records/TTSSource.h"
#include "tts/ui/TTSVoicePickerViewModel.h"

namespace {

const QString speedKey = QStringLiteral("tts.defaultSpeed");
const QString cacheCapKey = QStringLiteral("tts.cacheMaxBytes");
// Half a gigabyte in bytes; cacheMaxBytes reports it when nothing is stored or the stored cap is 0
// or less.
constexpr qint64 defaultCacheCap = 500'000'000;

}  // namespace

VoiceSettingsModel::VoiceSettingsModel(AppState& state, TTSSettingsTarget target, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_target(target)
    , m_picker(new TTSVoicePickerViewModel(*target.catalog, target.telemetry, SpeechSettingsLink(&state), true, this))
    , m_voice(SystemVoiceProvider::staticDefaultVoice())
{
    connect(m_picker, &TTSVoicePickerViewModel::chosen, this, &VoiceSettingsModel::chooseVoice);
    // The picker shows the fallback voice at once, before the stored default has been looked up
    // asynchronously.
    m_picker->setSelection(m_voice);
    // A snapshot of the cache's size; within this class only clearCache changes it afterwards.
    m_cacheBytes = m_target.cache ? m_target.cache->totalBytes() : 0;
    // Runs after the connect and the seeding, so the stored voice later overwrites both the
    // model's voice and the picker's selection.
    syncVoiceFromDefaults();
}

QObject* VoiceSettingsModel::picker() const { return m_picker; }

QVariantList VoiceSettingsModel::speeds()
{
    QVariantList list;
    // Each entry is a {label, value} map the view binds to, for example label "1.25x" with value
    // 1.25.
    for (const auto& [label, value] : {std::pair{"0.75x", 0.75}, std::pair{"1.0x", 1.0}, std::pair{"1.25x", 1.25},
                                       std::pair{"1.5x", 1.5}, std::pair{"2.0x", 2.0}})
        list.append(QVariantMap{{QStringLiteral("label"), QString::fromUtf8(label)}, {QStringLiteral("value"), value}});
    return list;
}

double VoiceSettingsModel::speed() const
{
    const double stored = m_target.store ? m_target.store->number(speedKey).value_or(1.0) : 1.0;
    return stored > 0 ? stored : 1.0;
}

QVariantList VoiceSettingsModel::formats()
{
    QVariantList list;
    // The label is the raw value in capitals; the value is the raw value itself, which
    // chooseFormat takes back.
    for (const TTSAudioFormat format : {TTSAudioFormat::mp3, TTSAudioFormat::wav, TTSAudioFormat::m4a})
        list.append(QVariantMap{{QStringLiteral("label"), TTSAudioFormats::rawValue(format).toUpper()},
                                {QStringLiteral("value"), TTSAudioFormats::rawValue(format)}});
    return list;
}

QString VoiceSettingsModel::format() const
{
    // Without a store the format reads as mp3.
    return TTSAudioFormats::rawValue(m_target.store ? TTSPreferences::storedFormat(*m_target.store) : TTSAudioFormat::mp3);
}

qint64 VoiceSettingsModel::cacheMaxBytes() const
{
    const double stored = m_target.store ? m_target.store->number(cacheCapKey).value_or(defaultCacheCap) : defaultCacheCap;
    // The stored number is a double, so a fractional cap is truncated by the cast; a cap of 0 or
    // below gives the default.
    return stored > 0 ? qint64(stored) : defaultCacheCap;
}

QString VoiceSettingsModel::cacheText() const
{
    // Reads as "<used> of <cap>", each side sized in megabytes or gigabytes.
    return fileSizeText(m_cacheBytes, ByteUnit::megabytes, ByteUnit::gigabytes) + QStringLiteral(" of ")
        + fileSizeText(cacheMaxBytes(), ByteUnit::megabytes, ByteUnit::gigabytes);
}

void VoiceSettingsModel::chooseSpeed(double speed)
{
    TTSPreferences::commitSpeed(m_target, speed);
    // Emitted after the commit and whether or not the value changed, so bound views re-read
    // speed().
    emit speedChanged();
}

void VoiceSettingsModel::chooseFormat(const QString& raw)
{
    // An unknown raw string stores nothing and emits no signal.
    if (const std::optional<TTSAudioFormat> format = TTSAudioFormats::fromRawValue(raw)) {
        TTSPreferences::commitFormat(m_target, *format);
        emit formatChanged();
    }
}

void VoiceSettingsModel::chooseVoice(const TTSVoice& voice)
{
    // The picker's chosen signal lands here, so the view updates before the voice is stored.
    showVoice(voice);
    TTSPreferences::commitVoice(m_target, voice);
}

void VoiceSettingsModel::showVoice(const TTSVoice& voice)
{
    m_voice = voice;
    m_picker->setSelection(voice);
    emit voiceChanged();
}

void VoiceSettingsModel::preview()
{
    TTSPlaybackController* controller = m_target.controller;
    if (!controller)
        return;
    // Stopping first lets a new preview cut off whatever is playing before the voice and speed are
    // switched.
    controller->stop();
    controller->setVoice(m_voice);
    // Uses the stored default speed, so the sample sounds as reading will.
    controller->setSpeed(speed());
    controller->play(previewText, TTSSource{TTSSource::Kind::studio, QStringLiteral("settings-preview"),
                                            QStringLiteral("Voice preview")});
}

void VoiceSettingsModel::clearCache()
{
    if (m_target.cache)
        m_target.cache->clear();
    // Zeroed even without a cache, so the text shows nothing used.
    m_cacheBytes = 0;
    emit cacheChanged();
}

void VoiceSettingsModel::openSpeech()
{
    // The focus is written only when it differs from the one already pending.
    if (m_state && m_state->pendingSettingsFocus() != SettingsFocus::Speech)
        m_state->setPendingSettingsFocus(SettingsFocus::Speech);
}

void VoiceSettingsModel::syncVoiceFromDefaults()
{
    if (!m_target.registry || !m_target.store)
        return;
    // A missing or unparseable stored provider ID both fall back to the system provider.
    const TTSProviderID id = TTSProviderIDs::fromRawValue(
        m_target.store->string(QStringLiteral("tts.defaultProviderID")).value_or(QStringLiteral("system")))
                                 .value_or(TTSProviderID::system);
    const std::shared_ptr<TTSProvider> provider = m_target.registry->provider(id);
    if (!provider)
        return;
    DefaultsStore* store = m_target.store;
    // The store pointer is captured by value, so the callback reads the default voice ID when the
    // list arrives, not when it was requested.
    whenFinished(provider->voices(), this, [this, store](const QList<TTSVoice>& voices) {
        const QString wanted = store->string(QStringLiteral("tts.defaultVoiceID")).value_or(QString());
        // With no stored ID, wanted is empty and the resolver chooses between the provider's
        // voices and the system default.
        showVoice(VoiceResolver::storedOrDefault(wanted, voices, SystemVoiceProvider::staticDefaultVoice()));
    });
}

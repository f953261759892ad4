#pragma once

#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "support/TestSupport.h"
#include "tts/TTSAudioCache.h"
#include "tts/TTSTelemetry.h"
#include "tts/playback/TTSDefaults.h"
#include "tts/playback/TTSPlaybackController.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/providers/SystemVoiceProvider.h"
#include "tts/providers/TTSEngineRegistry.h"

#include <QSet>

#include <gtest/gtest.h>

// A private speech engine: registry, cache, system voice, analytics that
// record their events, a defaults store, a catalogue whose keys are `keyed`,
// and a controller over them. Subclasses register their providers first.
class SpeechEngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        WendleLog::setPath(wendle::test::scratchDir() + QStringLiteral("/wendle.log"));
        telemetry.setCapture([this](const QString& event, const QVariantMap& properties) {
            events.append({event, properties});
        });
        controller = std::make_unique<TTSPlaybackController>(
            TTSPlaybackDependencies{&registry, &cache, &systemVoice, &telemetry});
        target = TTSSettingsTarget{&store, controller.get(), &cache, &catalog, &registry, &telemetry};
    }

    QSet<TTSProviderID> keyed;
    TTSEngineRegistry registry;
    TTSAudioCache cache{wendle::test::scratchDir() + QStringLiteral("/cache")};
    SystemVoiceProvider systemVoice;
    TTSTelemetry telemetry;
    QList<std::pair<QString, QVariantMap>> events;
    DefaultsStore store{wendle::test::scratchDir() + QStringLiteral("/defaults.sqlite")};
    TTSVoiceCatalog catalog{registry, [this](TTSProviderID id) { return keyed.contains(id); }};
    std::unique_ptr<TTSPlaybackController> controller;
    TTSSettingsTarget target;
};

/*
 * Builds the model manager the UI tests run against: a live Whisper backend fetching from the
 * given hub on two threads into a Models/Whisper folder under the scratch directory, an
 * unavailable speech toolkit, and settings reads and writes that go to the caller's map.
 */
#include "EngineManager.h"

#include "models/CloudTranscribing.h"
#include "models/LiveWhisperBackend.h"
#include "models/ModelManager.h"
#include "models/UnavailableSpeechToolkit.h"
#include "support/TestSupport.h"

#include <QDir>

std::unique_ptr<ModelManaging> makeEngineManager(const QString& hubUrl, QVariantMap& stored)
{
    LiveWhisperBackend::Settings settings;
    settings.hubUrl = hubUrl;
    settings.downloadBase = QDir(wendle::test::scratchDir()).filePath("Models/Whisper");
    settings.threads = 2;
    ModelManagerDependencies deps;
    deps.whisper = std::make_shared<LiveWhisperBackend>(settings);
    deps.toolkit = std::make_shared<UnavailableSpeechToolkit>();
    // Both lambdas capture `stored` by reference, so the caller's map must outlive the returned
    // manager for as long as it reads or writes settings; a key never written reads back as an
    // invalid QVariant.
    deps.settings = SettingsAccess{[&stored](const QString& key) { return stored.value(key); },
                                   [&stored](const QString& key, const QVariant& value) { stored.insert(key, value); }};
    return std::make_unique<ModelManager>(std::move(deps));
}

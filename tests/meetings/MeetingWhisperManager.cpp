// The model manager over the real Whisper engine with a generated model of
// the tiny.en layout on a fake hub. Kept apart from the meeting records: the
// speech toolkit's headers define names the records also use.

#include "MeetingWhisperManager.h"

#include "engines/whisper/TestModel.h"
#include "models/LiveCloudTranscriber.h"
#include "models/LiveWhisperBackend.h"
#include "models/ModelManager.h"
#include "models/UnavailableSpeechToolkit.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace ww = wendle::whisper;

namespace wendle::test {

WhisperManager::WhisperManager()
{
    const std::string folder = ww::test::freshFolder("generated");
    const QString modelPath =
        QString::fromStdString(ww::test::writeTestModel(ww::test::TestModelRecipe{}, folder, "ggml-tiny.en.bin"));
    QFile modelFile(modelPath);
    modelFile.open(QIODevice::ReadOnly);
    FakeResponse model;
    model.contentType = "application/octet-stream";
    model.body = modelFile.readAll();
    hub.route("GET", QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin"), {model});

    LiveWhisperBackend::Settings settings;
    settings.hubUrl = hub.baseUrl().toString() + QLatin1Char('/');
    settings.downloadBase = QDir(scratchDir()).filePath("Models/Whisper");
    settings.threads = 2;
    ModelManagerDependencies deps;
    deps.whisper = std::make_shared<LiveWhisperBackend>(settings);
    deps.toolkit = std::make_shared<UnavailableSpeechToolkit>();
    deps.cloud = std::make_shared<LiveCloudTranscriber>(cloud.context);
    deps.settings = SettingsAccess{[this](const QString& key) { return stored.value(key); },
                                   [this](const QString& key, const QVariant& value) { stored.insert(key, value); }};
    manager = std::make_unique<ModelManager>(std::move(deps));
}

WhisperManager::~WhisperManager() = default;

std::vector<float> WhisperManager::samples(const char* relative)
{
    return ww::test::readWavSamples(relative);
}

}  // namespace wendle::test

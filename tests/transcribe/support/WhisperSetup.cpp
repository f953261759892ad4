/*
 * Writes a Whisper model file of generated weights into a fresh folder and reads it back as bytes.
 * Also builds the real ModelManager from a live Whisper backend, a toolkit that is always
 * unavailable and a live cloud transcriber. The manager's settings reads and writes go to the
 * caller's map through references captured in two lambdas.
 */
#include "transcribe/support/WhisperSetup.h"

#include "engines/whisper/TestModel.h"
#include "models/LiveCloudTranscriber.h"
#include "models/LiveWhisperBackend.h"
#include "models/ModelManager.h"
#include "models/UnavailableSpeechToolkit.h"

#include <QFile>

namespace ww = wendle::whisper;

namespace wendle::test {

QByteArray generatedTinyModel()
{
    const std::string folder = ww::test::freshFolder("generated");
    const QString path =
        QString::fromStdString(ww::test::writeTestModel(ww::test::TestModelRecipe{}, folder, "ggml-tiny.en.bin"));
    QFile file(path);
    // If the file can't be opened, the result is an empty byte array rather than a test failure.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::unique_ptr<ModelManaging> makeWhisperManager(const QString& hubBaseUrl, const QString& downloadBase, QVariantMap& stored,
                                                  int threads)
{
    LiveWhisperBackend::Settings settings;
    // A slash is always appended, so a base that already ends in one gives a doubled slash.
    settings.hubUrl = hubBaseUrl + QLatin1Char('/');
    settings.downloadBase = downloadBase;
    settings.threads = threads;
    ModelManagerDependencies deps;
    deps.whisper = std::make_shared<LiveWhisperBackend>(settings);
    deps.toolkit = std::make_shared<UnavailableSpeechToolkit>();
    deps.cloud = std::make_shared<LiveCloudTranscriber>();
    // Both lambdas capture `stored` by reference, so every setting the manager reads or writes
    // goes to the caller's map.
    deps.settings = SettingsAccess{[&stored](const QString& key) { return stored.value(key); },
                                   [&stored](const QString& key, const QVariant& value) { stored.insert(key, value); }};
    return std::make_unique<ModelManager>(std::move(deps));
}

}  // namespace wendle::test

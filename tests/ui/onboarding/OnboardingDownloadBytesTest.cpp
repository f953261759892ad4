// The first-run model step over the real model manager and Whisper engine,
// fetching a generated model from a fake hub on 127.0.0.1 that sends part of
// the file and then waits: the step shows the bytes that arrived.
#include "FakeHttpServer.h"
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "engines/whisper/TestModel.h"
#include "models/LiveWhisperBackend.h"
#include "models/ModelManager.h"
#include "models/UnavailableSpeechToolkit.h"
#include "support/TestSupport.h"
#include "ui/onboarding/OnboardingModelStep.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace ww = wendle::whisper;
using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::waitUntil;

namespace {

TEST(OnboardingDownloadBytes, TheModelStepShowsTheBytesThatArrivedOfTheSizeTheHubAnnounced)
{
    const QString root = wendle::test::scratchDir();
    QFile model(QString::fromStdString(
        ww::test::writeTestModel(ww::test::TestModelRecipe{}, ww::test::freshFolder("hub"), "ggml-small.en.bin")));
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    const QByteArray arrived = model.read(3'000'000);
    ASSERT_EQ(arrived.size(), 3'000'000);
    // The hub announces 6,000,001 bytes, sends the first 3,000,000 and waits.
    auto hub = std::make_unique<FakeHttpServer>();
    hub->route("GET", QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-small.en.bin"),
               {FakeResponse::bodyCutAfter(200, arrived, true)});

    QVariantMap stored;
    LiveWhisperBackend::Settings whisper;
    whisper.hubUrl = hub->baseUrl().toString() + QLatin1Char('/');
    whisper.downloadBase = QDir(root).filePath(QStringLiteral("Models/Whisper"));
    ModelManagerDependencies deps;
    deps.whisper = std::make_shared<LiveWhisperBackend>(whisper);
    deps.toolkit = std::make_shared<UnavailableSpeechToolkit>();
    deps.settings = SettingsAccess{[&stored](const QString& key) { return stored.value(key); },
                                   [&stored](const QString& key, const QVariant& value) { stored.insert(key, value); }};
    ModelManager manager(std::move(deps));
    DefaultsStore defaults(QDir(root).filePath(QStringLiteral("defaults.sqlite3")));
    AppState::Options options;
    options.store = &defaults;
    options.personalDictionaryPath = QDir(root).filePath(QStringLiteral("dictionary.json"));
    options.documentsDirectory = QDir(root).filePath(QStringLiteral("Documents"));
    options.services.modelManager = &manager;
    AppState state(std::move(options));
    OnboardingModelStep step(state, manager, {});

    step.startDownload();
    const QString expected = QStringLiteral("Downloading Whisper Small (English)...  49%  (3 MB of 6 MB)");
    EXPECT_TRUE(waitUntil([&] { return step.progressText() == expected; }, std::chrono::seconds(30)))
        << step.progressText().toStdString();
    EXPECT_EQ(step.state(), "progress");
    EXPECT_EQ(state.modelSetupState().kind(), ModelSetupState::Kind::downloading);

    // The hub goes away: the download ends, and so do its bytes.
    hub.reset();
    ASSERT_TRUE(waitUntil([&] { return step.state() == "failed"; }, std::chrono::seconds(30))) << step.state().toStdString();
    EXPECT_FALSE(manager.downloadedBytes(OnboardingModelStep::offeredModelId));
    EXPECT_EQ(step.progressText(), "Downloading Whisper Small (English)...  0%");
}

}  // namespace

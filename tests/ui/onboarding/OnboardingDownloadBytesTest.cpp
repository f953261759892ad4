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
#include "ui/main/HomeViewModel.h"
#include "ui/onboarding/OnboardingModelStep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace ww = wendle::whisper;
using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::waitUntil;

namespace {

// The step over a real manager whose Whisper models live under a scratch
// folder and come from `hubUrl`.
struct StepOverRealManager {
    explicit StepOverRealManager(const QString& hubUrl)
        : root(wendle::test::scratchDir())
        , manager(dependencies(hubUrl))
        , defaults(QDir(root).filePath(QStringLiteral("defaults.sqlite3")))
        , state(appOptions())
        , step(state, manager, {})
    {
    }

    QString whisperFolder() const { return QDir(root).filePath(QStringLiteral("Models/Whisper")); }

    ModelManagerDependencies dependencies(const QString& hubUrl)
    {
        LiveWhisperBackend::Settings whisper;
        whisper.hubUrl = hubUrl;
        whisper.downloadBase = whisperFolder();
        ModelManagerDependencies deps;
        deps.whisper = std::make_shared<LiveWhisperBackend>(whisper);
        deps.toolkit = std::make_shared<UnavailableSpeechToolkit>();
        deps.settings = SettingsAccess{[this](const QString& key) { return stored.value(key); },
                                       [this](const QString& key, const QVariant& value) { stored.insert(key, value); }};
        return deps;
    }

    AppState::Options appOptions()
    {
        AppState::Options options;
        options.store = &defaults;
        options.personalDictionaryPath = QDir(root).filePath(QStringLiteral("dictionary.json"));
        options.documentsDirectory = QDir(root).filePath(QStringLiteral("Documents"));
        options.services.modelManager = &manager;
        return options;
    }

    QString root;
    QVariantMap stored;
    ModelManager manager;
    DefaultsStore defaults;
    AppState state;
    OnboardingModelStep step;
};

TEST(OnboardingDownloadBytes, TheModelStepShowsTheBytesThatArrivedOfTheSizeTheHubAnnounced)
{
    QFile model(QString::fromStdString(
        ww::test::writeTestModel(ww::test::TestModelRecipe{}, ww::test::freshFolder("hub"), "ggml-small.en.bin")));
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    const QByteArray arrived = model.read(3'000'000);
    ASSERT_EQ(arrived.size(), 3'000'000);
    // The hub announces 6,000,001 bytes, sends the first 3,000,000 and waits.
    auto hub = std::make_unique<FakeHttpServer>();
    hub->route("GET", QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-small.en.bin"),
               {FakeResponse::bodyCutAfter(200, arrived, true)});

    StepOverRealManager run(hub->baseUrl().toString() + QLatin1Char('/'));
    OnboardingModelStep& step = run.step;
    AppState& state = run.state;
    ModelManager& manager = run.manager;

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

// A file already at the model's place that is not the model: nothing was
// downloaded, and the step says what it found instead of a failed download.
// Once the file is gone the same button fetches the model.
TEST(OnboardingDownloadBytes, AFileFoundInPlaceThatIsNotTheModelIsNotCalledAFailedDownload)
{
    FakeHttpServer hub;
    hub.route("GET", QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-small.en.bin"),
              {FakeResponse::text(404, "Entry not found")});
    StepOverRealManager run(hub.baseUrl().toString() + QLatin1Char('/'));
    const QString place = QDir(run.whisperFolder()).filePath(QStringLiteral("openai_whisper-small.en/ggml-small.en.bin"));
    QDir().mkpath(QFileInfo(place).absolutePath());
    ww::test::writeTestModel(ww::test::TestModelRecipe{}, QFileInfo(place).absolutePath().toStdString(),
                             "ggml-small.en.bin");
    ASSERT_TRUE(QFileInfo::exists(place));

    run.step.startDownload();
    ASSERT_TRUE(waitUntil([&] { return run.step.state() == "failed"; }, std::chrono::seconds(30)))
        << run.step.state().toStdString();
    EXPECT_EQ(run.step.failureTitle(), "The file found is not Whisper Small (English)");
    EXPECT_EQ(run.step.retryTitle(), "Check Again");
    EXPECT_TRUE(run.step.errorText().startsWith("A file is already at " + place)) << run.step.errorText().toStdString();
    EXPECT_TRUE(hub.requests().isEmpty());

    // Gone: the next press goes to the hub, and a failure there is a failed download.
    ASSERT_TRUE(QFile::remove(place));
    run.step.startDownload();
    ASSERT_TRUE(waitUntil([&] { return !hub.requests().isEmpty() && run.step.state() == "failed"; },
                          std::chrono::seconds(30)))
        << run.step.state().toStdString();
    EXPECT_EQ(run.step.failureTitle(), "Download failed");
    EXPECT_EQ(run.step.retryTitle(), "Retry Download");
}

// Offline, the download fails: the step, and Home's line after it, name the
// file and the folder to put it in by hand, and that is the very place the
// next press looks before it goes to the hub.
TEST(OnboardingDownloadBytes, AFailedDownloadNamesWhereTheModelFileCanBePutByHand)
{
    StepOverRealManager run(wendle::test::refusingBaseUrl().toString() + QLatin1Char('/'));
    run.step.startDownload();
    ASSERT_TRUE(waitUntil([&] { return run.step.state() == "failed"; }, std::chrono::seconds(30)))
        << run.step.state().toStdString();
    EXPECT_EQ(run.step.failureTitle(), "Download failed");

    const QString folder = QDir(run.whisperFolder()).filePath(QStringLiteral("openai_whisper-small.en"));
    const QString byHand = run.step.property("byHandText").toString();
    EXPECT_EQ(byHand, QStringLiteral("Without the network, copy ggml-small.en.bin from another machine into %1/ and "
                                     "download again: Wendle takes the file from there.")
                          .arg(folder));
    HomeViewModel home(run.state, {});
    EXPECT_TRUE(home.readiness().startsWith(QStringLiteral("No speech model is ready. "))) << home.readiness().toStdString();
    EXPECT_TRUE(home.readiness().endsWith(QLatin1Char(' ') + byHand)) << home.readiness().toStdString();

    // A file put where the line says is what the next press finds.
    QDir().mkpath(folder);
    {
        QFile copied(QDir(folder).filePath(QStringLiteral("ggml-small.en.bin")));
        ASSERT_TRUE(copied.open(QIODevice::WriteOnly));
        copied.write(QByteArray(4096, 'x'));
    }
    run.step.startDownload();
    ASSERT_TRUE(waitUntil([&] { return run.step.failureTitle() != "Download failed"; }, std::chrono::seconds(30)));
    EXPECT_EQ(run.step.failureTitle(), "The file found is not Whisper Small (English)");
    EXPECT_TRUE(run.step.property("byHandText").toString().isEmpty()) << "the file found says what is wrong with it";
}

}  // namespace

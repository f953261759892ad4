// A first launch of the real wendle binary, walked as a user would: an empty
// store, Xvfb with XTEST, PulseAudio with the virtual microphone, the
// accessibility bus, and the model hub at a fake on 127.0.0.1 that serves a
// generated model under whisper-small.en's file name. Controls are found over
// AT-SPI and clicked with xdotool; each click is aimed afresh until it takes.
#include "../main/ScreenDriver.h"
#include "FakeHttpServer.h"
#include "app/DefaultsStore.h"
#include "engines/whisper/TestModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <memory>

#include <gtest/gtest.h>

namespace ww = wendle::whisper;
using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::waitUntil;

namespace {

const QString modelPath = QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-small.en.bin");
// The app's first window takes over a minute to draw on a loaded machine.
constexpr std::chrono::seconds patient{120};

class FirstRunBinary : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string folder = ww::test::freshFolder("hub-model");
        QFile model(QString::fromStdString(
            ww::test::writeTestModel(ww::test::TestModelRecipe{}, folder, "ggml-small.en.bin")));
        ASSERT_TRUE(model.open(QIODevice::ReadOnly));
        modelFile.contentType = "application/octet-stream";
        modelFile.body = model.readAll();
        hub.setFallback([](const wendle::test::RecordedRequest&) { return FakeResponse::text(404, "Not Found"); });

        env = wendle::test::appEnvironment();
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        env.insert("WENDLE_MODEL_HUB_URL", hub.baseUrl().toString() + '/');
        ASSERT_FALSE(QFile::exists(DefaultsStore::standardPath())) << "a first run starts with no store";
    }
    void TearDown() override { stop(); }

    void start()
    {
        log.clear();
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(WENDLE_BINARY, {});
        ASSERT_TRUE(app.waitForStarted());
    }

    void stop()
    {
        if (app.state() == QProcess::NotRunning)
            return;
        app.terminate();
        if (!app.waitForFinished(15000))
            app.kill();
        output();
    }

    QString output()
    {
        log += QString::fromUtf8(app.readAll());
        return log;
    }

    // The step the flow logged last in this run; -1 before it shows.
    int currentStep()
    {
        static const QRegularExpression line(QStringLiteral("\\[Onboarding\\] step (\\d):"));
        int step = -1;
        for (auto it = line.globalMatch(output()); it.hasNext();)
            step = it.next().captured(1).toInt();
        return step;
    }

    bool showing(const QString& role, const QString& name) const { return screen.find(role, name).has_value(); }

    // The first label on screen whose text holds `part`; empty when none does.
    QString labelContaining(const QString& part) const
    {
        for (const AtspiTree::Node& node : screen.all(QStringLiteral("label"), {})) {
            if (node.name.contains(part))
                return node.name;
        }
        return {};
    }

    // Brings the flow to `step` with "Next" and "Back". A permission seen
    // granted a moment after the flow opened moves it on by itself 0.8 s
    // later, which may come on top of a click; the walk then steps back.
    void goTo(int step)
    {
        for (int moves = 0; moves < 8 && currentStep() != step; ++moves) {
            const int from = currentStep();
            const QString button = from < step ? QStringLiteral("Next") : QStringLiteral("Back");
            ASSERT_TRUE(screen.clickUntil("push button", button, [&] { return currentStep() != from; },
                                          std::chrono::seconds(5)))
                << button.toStdString() << " from step " << from << "\n"
                << screen.dump().toStdString() << "\n" << output().toStdString();
        }
        ASSERT_EQ(currentStep(), step) << output().toStdString();
    }

    // What the app saved, read afresh.
    static std::unique_ptr<DefaultsStore> savedStore()
    {
        return std::make_unique<DefaultsStore>(DefaultsStore::standardPath());
    }

    // Starts the app on an empty store and walks it, as a user would, to the
    // model step; both permissions show granted on the way.
    void walkToTheModelStep()
    {
        start();
        ASSERT_TRUE(waitUntil([&] { return currentStep() == 0 && showing("push button", "Next"); }, patient))
            << screen.dump().toStdString() << "\n" << output().toStdString();

        // The microphone card: the virtual microphone records.
        ASSERT_TRUE(waitUntil([&] { return showing("label", "Microphone Access"); }, patient))
            << screen.dump().toStdString();
        EXPECT_TRUE(waitUntil([&] { return showing("label", "Permission granted!"); }, patient))
            << screen.dump().toStdString();

        // The accessibility card: XTEST and the accessibility bus are there.
        goTo(1);
        ASSERT_TRUE(waitUntil([&] { return showing("label", "Accessibility"); }, patient))
            << screen.dump().toStdString();
        EXPECT_TRUE(waitUntil([&] { return showing("label", "Permission granted!"); }, patient))
            << screen.dump().toStdString();

        goTo(2);
        ASSERT_TRUE(waitUntil([&] { return showing("label", "Download a Model"); }, patient))
            << screen.dump().toStdString();
    }

    // Waits for the model step to show the model downloaded and the store to
    // hold it as the selected model.
    void expectTheModelReady()
    {
        ASSERT_TRUE(waitUntil([&] { return showing("label", QString::fromUtf8("\u2713  Downloaded!")); },
                              std::chrono::seconds(120)))
            << screen.dump().toStdString() << "\n" << output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return savedStore()->string("selectedModelId") == QString("whisper-small.en"); },
                              patient))
            << output().toStdString();
        const QVariantMap paths = savedStore()->dictionary("downloadedModelPaths").value_or(QVariantMap{});
        ASSERT_TRUE(paths.contains("whisper-small.en")) << QStringList(paths.keys()).join(", ").toStdString();
        const QString folder = paths.value("whisper-small.en").toString();
        EXPECT_GT(QFileInfo(QDir(folder).filePath("ggml-small.en.bin")).size(), 0) << folder.toStdString();
    }

    // The ready step's "Get Started" leads to the pages and is kept.
    void finishTheFlow()
    {
        goTo(3);
        ASSERT_TRUE(waitUntil([&] { return showing("label", "You're All Set!"); }, patient))
            << screen.dump().toStdString();
        ASSERT_TRUE(screen.clickUntil("push button", "Get Started", [&] { return showing("push button", "Home"); },
                                      std::chrono::seconds(10)))
            << screen.dump().toStdString() << "\n" << output().toStdString();
        EXPECT_FALSE(showing("label", "Welcome to Wendle"));
        ASSERT_TRUE(
            waitUntil([&] { return savedStore()->storedBool("hasCompletedOnboarding").value_or(false); }, patient));
    }

    FakeResponse modelFile;
    FakeHttpServer hub;
    QProcessEnvironment env;
    QProcess app;
    QString log;
    ScreenDriver screen{QStringLiteral("Wendle")};
};

TEST_F(FirstRunBinary, WalksTheFlowToThePagesAndARestartOpensOnThePages)
{
    hub.route("GET", modelPath, {modelFile});
    walkToTheModelStep();
    // The launch's own download may already be under way or done; otherwise
    // the step offers the model.
    const QString downloadButton = QStringLiteral("Download Whisper Small (English)");
    if (showing("push button", downloadButton)) {
        ASSERT_TRUE(screen.clickUntil("push button", downloadButton,
                                      [&] { return !showing("push button", downloadButton); }))
            << screen.dump().toStdString();
    }
    expectTheModelReady();
    finishTheFlow();
    for (const char* step : {"[Onboarding] step 0: microphone", "[Onboarding] step 1: accessibility",
                             "[Onboarding] step 2: model_download", "[Onboarding] step 3: ready"})
        EXPECT_TRUE(output().contains(QString::fromLatin1(step))) << step << "\n" << output().toStdString();
    const qsizetype hubFetches = hub.requestsTo("GET", modelPath).size();
    EXPECT_GE(hubFetches, 1);

    // A restart opens on the pages, loads the model from disk and asks the
    // hub for nothing.
    stop();
    start();
    ASSERT_TRUE(waitUntil([&] { return showing("push button", "Home"); }, patient)) << output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return output().contains("ensureModelReady: whisper-small.en ready"); }, patient))
        << output().toStdString();
    EXPECT_FALSE(output().contains("[Onboarding]")) << output().toStdString();
    EXPECT_FALSE(showing("label", "Welcome to Wendle"));
    EXPECT_EQ(hub.requestsTo("GET", modelPath).size(), hubFetches);
}

// The launch's download fails (the hub answers 500 once): the model step
// shows the failure, and its own retry downloads, loads and selects the model.
TEST_F(FirstRunBinary, TheModelStepRetriesADownloadTheLaunchLost)
{
    hub.route("GET", modelPath, {FakeResponse::text(500, "Internal Server Error"), modelFile});
    walkToTheModelStep();
    ASSERT_TRUE(waitUntil([&] { return showing("push button", "Retry Download"); }, patient))
        << screen.dump().toStdString() << "\n" << output().toStdString();
    EXPECT_TRUE(showing("label", QString::fromUtf8("\u26A0  Download failed")));
    ASSERT_TRUE(screen.clickUntil("push button", "Retry Download",
                                  [&] { return !showing("push button", "Retry Download"); }))
        << screen.dump().toStdString() << "\n" << output().toStdString();
    expectTheModelReady();
    EXPECT_EQ(hub.requestsTo("GET", modelPath).size(), 2);
    finishTheFlow();
}

// Offline: the hub's name does not resolve. The model step says the machine
// seems to be offline and keeps its retry; the last step and the home page say
// that no speech model is ready and how to get one, and the status is not green.
TEST_F(FirstRunBinary, OfflineTheFirstRunSaysNoModelIsReadyAndHowToGetOne)
{
    env.insert("WENDLE_MODEL_HUB_URL", "http://model-hub.invalid/");
    walkToTheModelStep();
    ASSERT_TRUE(waitUntil([&] { return showing("push button", "Retry Download"); }, patient))
        << screen.dump().toStdString() << "\n" << output().toStdString();
    EXPECT_TRUE(showing("label", QString::fromUtf8("\u26A0  Download failed")));
    const QString message = labelContaining("seems to be offline");
    EXPECT_FALSE(message.isEmpty()) << screen.dump().toStdString();
    EXPECT_FALSE(message.contains("interrupted")) << message.toStdString();

    goTo(3);
    ASSERT_TRUE(waitUntil([&] { return showing("label", "No Speech Model Yet"); }, patient))
        << screen.dump().toStdString();
    EXPECT_FALSE(showing("label", "You're All Set!"));
    EXPECT_FALSE(labelContaining(QString::fromUtf8("Settings \u2192 Speech")).isEmpty()) << screen.dump().toStdString();

    ASSERT_TRUE(screen.clickUntil("push button", "Get Started", [&] { return showing("push button", "Home"); },
                                  std::chrono::seconds(10)))
        << screen.dump().toStdString() << "\n" << output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !labelContaining("No speech model is ready").isEmpty(); }, patient))
        << screen.dump().toStdString();
    EXPECT_TRUE(labelContaining("Your voice assistant is ready").isEmpty());
    EXPECT_TRUE(showing("label", "Status: No model")) << screen.dump().toStdString();
    EXPECT_FALSE(showing("label", "Status: Ready"));
    EXPECT_TRUE(hub.requestsTo("GET", modelPath).isEmpty()) << "nothing reached the fake hub";
}

}  // namespace

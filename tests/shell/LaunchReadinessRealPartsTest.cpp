// The launch's model readiness over the real model manager: a generated model
// on disk, the real keyring of the test's private D-Bus session for a cloud
// selection's key, and a model hub that refuses every connection.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "app/Keychain.h"
#include "app/ProviderCredentialStore.h"
#include "app/UserFacingError.h"
#include "base/WendleLog.h"
#include "engines/whisper/TestModel.h"
#include "models/LiveCloudTranscriber.h"
#include "models/LiveWhisperBackend.h"
#include "models/ModelManager.h"
#include "models/UnavailableSpeechToolkit.h"
#include "shell/ModelReadiness.h"
#include "support/HeldKeyring.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace ww = wendle::whisper;
using wendle::test::HeldKeyring;

namespace {

const QString cloudModel = QStringLiteral("deepgram-nova-3");
const QString localModel = QStringLiteral("whisper-tiny.en");

// One launch: a store, the model manager over the real engines and the
// credential store, and the central state over both.
struct Launch {
    explicit Launch(const QString& root, const QVariantMap& recorded) : stored(recorded)
    {
        LiveWhisperBackend::Settings whisper;
        whisper.hubUrl = QStringLiteral("http://127.0.0.1:%1/").arg(wendle::test::refusingLoopbackPort());
        whisper.downloadBase = QDir(root).filePath(QStringLiteral("Models/Whisper"));
        whisper.threads = 2;
        ModelManagerDependencies deps;
        deps.whisper = std::make_shared<LiveWhisperBackend>(whisper);
        deps.toolkit = std::make_shared<UnavailableSpeechToolkit>();
        deps.cloud = std::make_shared<LiveCloudTranscriber>(CloudContext::live());
        deps.settings = SettingsAccess{[this](const QString& key) { return stored.value(key); },
                                       [this](const QString& key, const QVariant& value) { stored.insert(key, value); }};
        manager = std::make_unique<ModelManager>(std::move(deps));

        defaults = std::make_unique<DefaultsStore>(QDir(root).filePath(QStringLiteral("defaults.sqlite3")));
        AppState::Options options;
        options.store = defaults.get();
        options.personalDictionaryPath = QDir(root).filePath(QStringLiteral("dictionary.json"));
        options.documentsDirectory = QDir(root).filePath(QStringLiteral("Documents"));
        options.services.modelManager = manager.get();
        state = std::make_unique<AppState>(std::move(options));
        QCoreApplication::processEvents();
    }

    void selectAndRun(const QString& selected)
    {
        state->setSelectedModelId(selected);
        run();
    }

    // The launch's readiness run on whatever selection the store holds.
    void run() { QCoro::waitFor(ModelReadiness::ensureModelReady(state.get())); }

    QVariantMap stored;
    std::unique_ptr<ModelManager> manager;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<AppState> state;
};

class LaunchReadiness : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Keychain::backend(), Keychain::KeychainBackend::secretService);
        root = wendle::test::scratchDir();
        WendleLog::setPath(QDir(root).filePath(QStringLiteral("readiness.log")));
    }

    // A generated model where the app keeps Whisper models, recorded as downloaded.
    QVariantMap tinyModelOnDisk() const
    {
        const QString folder = QDir(root).filePath(QStringLiteral("Models/Whisper/openai_whisper-tiny.en"));
        QDir().mkpath(folder);
        ww::test::writeTestModel(ww::test::TestModelRecipe{}, folder.toStdString(), "ggml-tiny.en.bin");
        return {{QStringLiteral("downloadedModelPaths"), QVariantMap{{localModel, folder}}}};
    }

    QString root;
    LiveUnifiedKeyStore keys;
};

// The cloud model is ready only once its key has been read from the keyring:
// without one the launch falls back to the model on disk and says why, and
// with one the cloud model is loaded.
TEST_F(LaunchReadiness, ACloudSelectionIsReadyOnlyWithAKeyReadFromTheKeyring)
{
    const QVariantMap recorded = tinyModelOnDisk();
    {
        Launch launch(root, recorded);
        launch.selectAndRun(cloudModel);
        EXPECT_EQ(launch.manager->loadedModelId(), localModel);
        EXPECT_EQ(launch.state->loadedModelId(), localModel);
        EXPECT_EQ(launch.state->modelSetupState(), ModelSetupState::ready());
        // The keyring answered that no key is stored: the model on disk becomes the selection, as the notice says.
        EXPECT_EQ(launch.state->selectedModelId(), localModel);
        ASSERT_TRUE(launch.state->lastError());
        EXPECT_TRUE(launch.state->lastError()->contains(QStringLiteral("Deepgram API key is missing")))
            << launch.state->lastError()->toStdString();
    }

    ASSERT_TRUE(keys.save(QStringLiteral("key-deepgram"), CanonicalProvider::deepgram));
    Launch again(root, recorded);
    again.selectAndRun(cloudModel);
    EXPECT_EQ(again.manager->loadedModelId(), cloudModel);
    EXPECT_EQ(again.state->modelSetupState(), ModelSetupState::ready());
    EXPECT_FALSE(again.state->lastError());
}

// A keyring that does not answer at once (held, as by an open unlock prompt)
// is waited for off the window thread: let go on the window thread's next
// turn, its answer decides; when it stays silent the launch falls back for
// this session only and says the keyring did not answer, not that the key is
// missing. The cloud model stays selected, and the next launch whose keyring
// answers uses it again.
TEST_F(LaunchReadiness, AKeyringThatDoesNotAnswerIsWaitedForOffTheWindowThreadThenFallenBackFrom)
{
    ASSERT_TRUE(keys.save(QStringLiteral("key-deepgram"), CanonicalProvider::deepgram));
    const QVariantMap recorded = tinyModelOnDisk();
    Keychain::setSecretServiceTimeout(3000);
    {
        Launch launch(root, recorded);
        const HeldKeyring held([asked = Keychain::secretServiceJobCount()] {
            return Keychain::secretServiceJobCount() > asked;
        });
        ASSERT_TRUE(held.stopped());
        launch.selectAndRun(cloudModel);
        EXPECT_TRUE(held.released()) << "the window thread never turned while the keyring was held";
        EXPECT_EQ(launch.manager->loadedModelId(), cloudModel);
        EXPECT_FALSE(launch.state->lastError());
    }

    {
        Launch silent(root, recorded);
        {
            const HeldKeyring held;
            ASSERT_TRUE(held.stopped());
            silent.selectAndRun(cloudModel);
        }
        EXPECT_EQ(silent.manager->loadedModelId(), localModel);
        EXPECT_EQ(silent.state->modelSetupState(), ModelSetupState::ready());
        EXPECT_EQ(silent.state->selectedModelId(), cloudModel) << "an unanswered read replaced the selection";
        ASSERT_TRUE(silent.state->lastError());
        EXPECT_EQ(*silent.state->lastError(),
                  QStringLiteral("The keyring did not answer when Wendle read the Deepgram API key, so Wendle uses "
                                 "Whisper Tiny (English) until it quits. Nova-3 stays selected and is used again at "
                                 "the next launch once the keyring answers."));
    }

    Launch next(root, recorded);
    EXPECT_EQ(next.state->selectedModelId(), cloudModel) << "the stored selection was replaced";
    next.run();
    EXPECT_EQ(next.manager->loadedModelId(), cloudModel);
    EXPECT_FALSE(next.state->lastError());
}

// How the loaded cloud model's key stands when a dictation starts, in a way
// the app cannot know without asking the keyring.
struct KeyAtStart {
    const char* name;
    // Makes it so after the launch loaded the cloud model; what it gives is
    // held for the length of the check.
    std::function<std::unique_ptr<HeldKeyring>()> arrange;
    const char* problem;
};

class KeyAtDictationStart : public LaunchReadiness, public ::testing::WithParamInterface<KeyAtStart> {};

// A dictation's start asks whether the loaded cloud model can take it. A key
// whose presence is not known is read, off the window thread, and the start
// is told what the keyring said instead of counting the key as there.
TEST_P(KeyAtDictationStart, AKeyNotKnownYetIsReadOffTheWindowThreadBeforeTheDictationStarts)
{
    ASSERT_TRUE(keys.save(QStringLiteral("key-deepgram"), CanonicalProvider::deepgram));
    Launch launch(root, tinyModelOnDisk());
    launch.selectAndRun(cloudModel);
    ASSERT_EQ(launch.manager->loadedModelId(), cloudModel);

    const std::unique_ptr<HeldKeyring> held = GetParam().arrange();
    QCoro::Task<std::optional<QString>> check = launch.manager->loadedCloudModelKeyProblem();
    const std::optional<QString> problem = QCoro::waitFor(std::move(check));

    EXPECT_EQ(problem, std::optional<QString>(QString::fromUtf8(GetParam().problem)));
    if (held) {
        EXPECT_TRUE(held->stopped());
        EXPECT_FALSE(held->released());
        EXPECT_GT(held->turnsWhileHeld(), 0) << "the window thread waited on the keyring";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachUnknownKey, KeyAtDictationStart,
    ::testing::Values(
        KeyAtStart{"KeyringHeld", [] { return std::make_unique<HeldKeyring>(); },
                   "The keyring did not answer when Wendle read the Deepgram API key. Unlock the keyring, then retry."},
        KeyAtStart{"KeyRemovedOutsideWendle",
                   [] {
                       // As Passwords and Keys would remove it: the app is not told.
                       const Keychain::Query item{
                           {Keychain::Attribute::itemClass, Keychain::Value::genericPassword},
                           {Keychain::Attribute::service, ProviderCredentialStore::service},
                           {Keychain::Attribute::account, ProviderCredentialStore::account(CanonicalProvider::deepgram)}};
                       EXPECT_EQ(Keychain::remove(item), Keychain::StatusCode::success);
                       return std::unique_ptr<HeldKeyring>();
                   },
                   "Deepgram API key is missing. Add it in Settings > Speech."}),
    [](const ::testing::TestParamInfo<KeyAtStart>& info) { return std::string(info.param.name); });

// Offline with nothing on disk: the launch's download fails, and what the
// dictation and file screens say is that no model is downloaded yet and where
// to get one, not that a model failed to load.
TEST_F(LaunchReadiness, OfflineWithNoModelOnDiskTheScreensSayNoModelIsDownloadedYet)
{
    Launch launch(root, {});
    launch.selectAndRun(QStringLiteral("whisper-small.en"));
    const ModelSetupState setup = launch.state->modelSetupState();
    ASSERT_EQ(setup.kind(), ModelSetupState::Kind::failed);
    EXPECT_TRUE(setup.hasNoModelDownloaded());
    EXPECT_TRUE(setup.message().contains(QStringLiteral("Connection refused"))) << setup.message().toStdString();
    const UserFacingError error = UserFacingError::noTranscriptionModel(setup);
    EXPECT_EQ(error.title, QStringLiteral("No transcription model is downloaded yet"));
    EXPECT_EQ(error.message, QString::fromUtf8("Download one in Settings \u2192 Speech \u2192 Models."));
    EXPECT_TRUE(launch.manager->downloadedLocalModels().isEmpty());
}

}  // namespace

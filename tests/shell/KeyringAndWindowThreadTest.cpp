// The window thread never waits on the keyring, and a keyring that was locked
// when the keys were read is read again once it is unlocked: a real
// gnome-keyring in the test's private D-Bus session, held with SIGSTOP or
// locked and unlocked through the Secret Service.

#include "CloudTestSupport.h"
#include "DriveTestSupport.h"
#include "FakeHttpServer.h"
#include "RawHttp.h"
#include "ScriptedAPIServices.h"
#include "api/APIServerCoordinator.h"
#include "api/APITokenStore.h"
#include "api/ui/APISettingsModel.h"
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "app/Keychain.h"
#include "app/KeyringUnlock.h"
#include "app/ProviderCredentialStore.h"
#include "app/ProviderKeyPresence.h"
#include "base/WendleLog.h"
#include "drive/GoogleDriveOAuth.h"
#include "cloud/CloudKeySource.h"
#include "meetings/MeetingPipelineService.h"
#include "meetings/ui/MeetingPreflight.h"
#include "models/LiveCloudTranscriber.h"
#include "notes/ui/NotesPageModel.h"
#include "support/HeldKeyring.h"
#include "support/TestSupport.h"
#include "transcribe/FileTranscriptionService.h"
#include "transcribe/ui/TranscribeViewModel.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/providers/CloudVoiceProviders.h"
#include "tts/providers/TTSCloudContext.h"
#include "tts/providers/TTSEngineRegistry.h"
#include "tts/ui/TTSVoicePickerViewModel.h"
#include "ui/main/ModelPickerBinding.h"
#include "models/ui/ModelPickerViewModel.h"
#include "ui/settings/CloudSpeechSettingsModel.h"
#include "ui/settings/ModelSettingsModel.h"
#include "tts/TTSEventStream.h"
#include "app/UserFacingError.h"
#include "cloud/CloudTranscriptionError.h"
#include "ui/settings/DriveSettingsModel.h"
#include "ui/settings/SummarizationSettingsModel.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QSet>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::HeldKeyring;
using wendle::test::Outcome;
using wendle::test::run;
using wendle::test::waitUntil;

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString loginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

QString logText()
{
    QFile file(WendleLog::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool presenceKnows(CanonicalProvider provider)
{
    const auto known = ProviderKeyPresence::shared().known();
    return known && known->contains(provider);
}

// The rows the voice picker shows under the provider whose title starts with `title`.
QVariantList rowsOf(const QVariantList& sections, const QString& title)
{
    for (const QVariant& section : sections) {
        if (section.toMap().value("title").toString().startsWith(title))
            return section.toMap().value("rows").toList();
    }
    return {};
}

// Whether the keyring has been asked anything since this was called: a call
// that waits on a held keyring has reached it.
std::function<bool()> keyringAskedFromNow()
{
    return [asked = Keychain::secretServiceJobCount()] { return Keychain::secretServiceJobCount() > asked; };
}

// Whether the keyring, once held, was let go by the window thread's event
// loop and no read waited for it until its time-out.
::testing::AssertionResult windowThreadKeptTurning(const HeldKeyring& held)
{
    if (!held.stopped())
        return ::testing::AssertionFailure() << "the keyring was never held";
    if (!held.released())
        return ::testing::AssertionFailure() << "the window thread never turned while the keyring was held";
    if (logText().contains(QStringLiteral("did not answer")))
        return ::testing::AssertionFailure() << "a keyring read waited on the window thread:\n" << logText().toStdString();
    return ::testing::AssertionSuccess();
}

class KeyringFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Keychain::backend(), Keychain::KeychainBackend::secretService);
        WendleLog::setPath(QDir(wendle::test::scratchDir()).filePath(QStringLiteral("keyring.log")));
        ASSERT_TRUE(store.save(QStringLiteral("key-deepgram"), CanonicalProvider::deepgram));
    }

    // The stored keys as the app knows them before anything holds the keyring.
    void keysKnown()
    {
        ProviderKeyPresence::shared().refresh();
        ASSERT_TRUE(waitUntil([] { return presenceKnows(CanonicalProvider::deepgram); }));
    }

    // A central state over a real store in the test's private folder.
    void start()
    {
        const QDir root(wendle::test::scratchDir());
        defaults = std::make_unique<DefaultsStore>(root.filePath(QStringLiteral("defaults.sqlite3")));
        AppState::Options options;
        options.store = defaults.get();
        options.personalDictionaryPath = root.filePath(QStringLiteral("dictionary.json"));
        options.documentsDirectory = root.filePath(QStringLiteral("Documents"));
        state = std::make_unique<AppState>(std::move(options));
    }

    void TearDown() override
    {
        state.reset();
        defaults.reset();
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    LiveUnifiedKeyStore store;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<AppState> state;
};

using KeyringAndWindowThread = KeyringFixture;

TEST_F(KeyringAndWindowThread, NeitherTheVoicePickerNorADictationStartWaitsOnAHeldKeyring)
{
    keysKnown();

    QNetworkAccessManager network;
    TTSEngineRegistry::shared().setCloudContext(TTSCloudContext::live(&network));
    TTSVoicePickerViewModel picker(TTSVoiceCatalog::shared(), nullptr, SpeechSettingsLink());
    FakeHttpServer server;
    server.route("POST", QStringLiteral("/v1/listen"),
                 {FakeResponse::json(200, R"({"results":{"channels":[{"alternatives":[{"transcript":"Hello there."}]}]}})")});
    CloudContext context = CloudContext::live();
    context.endpoints = CloudEndpoints::allAt(server.baseUrl());
    LiveCloudTranscriber transcriber(context);

    const HeldKeyring held(HeldKeyring::atNextTurn());

    // The picker rebuilds and a dictation with a cloud model starts.
    const QVariantList sections = picker.sections();
    const QVariantList deepgramRows = rowsOf(sections, QStringLiteral("Deepgram"));
    const QVariantList cartesiaRows = rowsOf(sections, QStringLiteral("Cartesia"));
    const std::optional<bool> deepgramUsable = transcriber.hasUsableKey(CloudTranscriptionProvider::deepgram);
    const std::optional<bool> openAIUsable = transcriber.hasUsableKey(CloudTranscriptionProvider::openAI);
    QCoro::Task<QString> transcription =
        transcriber.transcribe(std::vector<float>(16000, 0.1f), QStringLiteral("deepgram-nova-3"), QStringLiteral("en"),
                               RecognitionCancel());
    const Outcome<QString> text = run(std::move(transcription));

    EXPECT_TRUE(windowThreadKeptTurning(held));
    ASSERT_FALSE(deepgramRows.isEmpty());
    EXPECT_NE(deepgramRows.first().toMap().value("kind"), "missingKey");
    ASSERT_FALSE(cartesiaRows.isEmpty());
    EXPECT_EQ(cartesiaRows.first().toMap().value("kind"), "missingKey");
    EXPECT_EQ(deepgramUsable, std::optional<bool>(true));
    EXPECT_EQ(openAIUsable, std::optional<bool>(false));
    EXPECT_EQ(text.value, QStringLiteral("Hello there.")) << (text.cloudError() ? text.cloudError()->what() : "");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().header("authorization"), "Token key-deepgram");
}

QByteArray chatAnswer(const QString& content)
{
    const QJsonObject message{{QStringLiteral("content"), content}};
    const QJsonArray choices{QJsonObject{{QStringLiteral("message"), message}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"), choices}}).toJson(QJsonDocument::Compact);
}

// The Drive mirror over the fakes of Google's sign-in and Drive, on `state`
// with one note in its output folder; its browser is the test's.
struct DriveMirror {
    explicit DriveMirror(AppState& state) : state(state)
    {
        wendle::test::writeFile(QDir(state.summaryDirectory()).filePath(QStringLiteral("Notes/default/A1.json")), "{}");
        qputenv("GOOGLE_DRIVE_OAUTH_CLIENT_ID", wendle::test::kClientId.toUtf8());
        qputenv("GOOGLE_DRIVE_OAUTH_CLIENT_SECRET", wendle::test::kClientSecret.toUtf8());
        DriveSyncOptions options;
        options.endpoints = wendle::test::endpointsFor(oauth, drive);
        options.openBrowser = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        options.telemetry.connected = [this] { events.append(QStringLiteral("connected")); };
        options.telemetry.disconnected = [this] { events.append(QStringLiteral("disconnected")); };
        service = std::make_unique<DriveSyncService>(options);
        service->setAppState(&state);
    }

    // The user consents in the browser the sign-in opened.
    void consentInBrowser()
    {
        ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
        const wendle::test::BrowserPage consent = wendle::test::browse(opened.takeLast());
        ASSERT_EQ(consent.status, 302);
        EXPECT_EQ(wendle::test::browse(consent.location).status, 200);
    }

    // Signed in as if through the browser: a refresh token stored, the mirror on.
    void signInDirectly()
    {
        wendle::test::storeRefreshToken(oauth.grantRefreshToken());
        GoogleDriveSyncConfig on = state.googleDriveSync();
        on.isEnabled = true;
        state.setGoogleDriveSync(on);
    }

    // Whether the one note is on Drive.
    bool noteMirrored()
    {
        const QStringList roots = drive.topFolders(QStringLiteral("Wendle"));
        return roots.size() == 1 && drive.tree(roots.first()).value(QStringLiteral("Notes/default/A1.json")) == "{}";
    }

    bool idle() const { return !service->isSignInActive() && !service->isSyncActive(); }

    // How many browser sign-ins Google has handed out a refresh token for.
    qsizetype signInsGranted()
    {
        const auto exchanges = oauth.http().requestsTo("POST", QStringLiteral("/token"));
        return std::count_if(exchanges.begin(), exchanges.end(), [](const wendle::test::RecordedRequest& request) {
            return request.body.contains("grant_type=authorization_code");
        });
    }

    // Connected again after `old`: the first run synced, `old` revoked, and
    // a valid sign-in other than `old` stored.
    void expectSignedInAgainAfter(const QString& old)
    {
        EXPECT_EQ(state.googleDriveSync().status, GoogleDriveSyncStatus::Synced)
            << state.googleDriveSync().error.value_or(QString()).toStdString();
        EXPECT_TRUE(noteMirrored());
        EXPECT_TRUE(waitUntil([&] { return oauth.revoked().contains(old); })) << "the old sign-in was not revoked";
        const std::optional<QString> stored = wendle::test::storedRefreshToken();
        ASSERT_TRUE(stored) << "the new sign-in was removed";
        EXPECT_NE(*stored, old);
        EXPECT_TRUE(oauth.isValidRefreshToken(*stored));
    }

    AppState& state;
    wendle::test::FakeGoogleOAuth oauth{wendle::test::kClientId, wendle::test::kClientSecret};
    wendle::test::FakeDriveServer drive{[this](const QString& token) { return oauth.isValidAccessToken(token); }};
    QList<QUrl> opened;
    QStringList events;
    std::unique_ptr<DriveSyncService> service;
};

// The local API over scripted services on a free port, with a token this
// process has not read yet, and the API page over it.
struct APIPageOverServer {
    explicit APIPageOverServer(DefaultsStore& defaults)
        : port(freePortFor(defaults)),
          coordinator({&defaults, APIServiceSet{&transcription, &speech, &catalog, &player}, &token, {},
                       QStringLiteral("1.0"), {}})
    {
        services.store = &defaults;
        services.coordinator = &coordinator;
        services.token = [this] { return token.known(); };
        services.regenerateToken = [this] { return token.regenerate(); };
        services.tokenKeeping = [this] { return token.keeping(); };
        services.keepToken = [this] { token.keep(); };
        services.keyring = &KeyringUnlock::shared();
    }

    // A port free now, set as the server's.
    static quint16 freePortFor(DefaultsStore& defaults)
    {
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 free = probe.serverPort();
        probe.close();
        defaults.setInteger(QStringLiteral("apiServerPort"), free);
        return free;
    }

    int statusWith(const QString& bearer) const
    {
        return rawhttp::exchange(port, rawhttp::get("/v1/info", bearer)).status;
    }

    quint16 port;
    ScriptedTranscription transcription;
    ScriptedSpeech speech;
    ScriptedCatalog catalog;
    ScriptedPlayback player;
    APIBearerToken token;
    APIServerCoordinator coordinator;
    APIPageServices services;
};

class KeyringAndWindowThreadPath;

struct KeyPath {
    const char* name;
    void (KeyringAndWindowThreadPath::*drive)();
};

// Each path that needs a stored key, driven as the window thread drives it
// while the keyring does not answer: the user's action starts it, the window
// must keep turning, and what the user sees is what a key (or its absence)
// gives.
class KeyringAndWindowThreadPath : public KeyringFixture, public ::testing::WithParamInterface<KeyPath> {
protected:
    void SetUp() override
    {
        KeyringFixture::SetUp();
        ASSERT_TRUE(store.save(QStringLiteral("key-openai"), CanonicalProvider::openai));
        ASSERT_TRUE(store.save(QStringLiteral("key-cartesia"), CanonicalProvider::cartesia));
        ASSERT_NO_FATAL_FAILURE(keysKnown());
        ASSERT_TRUE(waitUntil([] { return presenceKnows(CanonicalProvider::openai); }));
        start();
        state->setSummarizationProvider(QStringLiteral("openai"));
        state->setSummarizationModel(QStringLiteral("gpt-test"));
    }

    void hold() { held.emplace(HeldKeyring::atNextTurn()); }
    void holdUntil(std::function<bool()> until) { held.emplace(std::move(until)); }

public:
    // A meeting's checks before it records: the summary provider's key.
    void meetingPreflight()
    {
        state->setLoadedModelId(QStringLiteral("whisper-tiny"));
        MeetingsServices live;
        live.readKey = &ProviderKeychain::readKey;
        live.keyPresence = &ProviderKeychain::keyPresence;
        // Where the presence is not known, the key itself is read.
        MeetingsServices unknownPresence;
        unknownPresence.readKey = &ProviderKeychain::readKey;
        QThreadPool threads;
        hold();
        for (const MeetingsServices* services : {&live, &unknownPresence}) {
            state->setSummarizationProvider(QStringLiteral("openai"));
            const auto passed = run(MeetingPreflight::firstFailure(state.get(), services, &threads));
            ASSERT_TRUE(passed.value);
            EXPECT_FALSE(*passed.value) << passed.value->value().title.toStdString();
            state->setSummarizationProvider(QStringLiteral("anthropic"));
            const auto refused = run(MeetingPreflight::firstFailure(state.get(), services, &threads));
            ASSERT_TRUE(refused.value && *refused.value);
            EXPECT_EQ(**refused.value, UserFacingError::missingAPIKey(LLMProvider::anthropic));
        }
    }

    // A note template: the strip asks whether there is a key, a tap sends the note with it.
    void noteTemplate()
    {
        FakeHttpServer server;
        server.route("POST", QStringLiteral("/v1/chat/completions"),
                     {FakeResponse::json(200, chatAnswer(QStringLiteral("Dear Ana, the slides.")))});
        NotesPageServices services;
        services.llm.endpoints = LLMEndpoints::allAt(server.baseUrl());
        NotesPageModel page(*state, services);
        page.newNote();
        page.setEditingText(QStringLiteral("bring the slides"));
        hold();
        EXPECT_TRUE(page.providerUsable());
        page.tapTemplate(NoteTemplates::rawValue(NoteTemplate::professionalEmail));
        ASSERT_TRUE(waitUntil([&] { return !page.isTransforming(); }));
        EXPECT_EQ(page.resultText(), QStringLiteral("Dear Ana, the slides."));
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().header("authorization"), "Bearer key-openai");
        state->setSummarizationProvider(QStringLiteral("anthropic"));
        EXPECT_FALSE(page.providerUsable());
    }

    // The transcription page's warning when the summary provider has no key.
    void transcriptionKeyWarning()
    {
        FileTranscriptionService service(FileTranscriptionDependencies{});
        TranscribeViewModel page(*state, service, nullptr, {}, {});
        page.setSelectedProfile(QStringLiteral("general"));
        hold();
        page.pageShown();
        EXPECT_EQ(page.llmKeyWarning(), QString());
        state->setSummarizationProvider(QStringLiteral("anthropic"));
        EXPECT_EQ(page.llmKeyWarning(), QStringLiteral("No API key for Anthropic (Claude)"));
    }

    // A file transcription's analysis settings, which every run and re-analysis takes.
    void fileAnalysisKey()
    {
        FileTranscriptionService service(FileTranscriptionDependencies{});
        service.setup(state.get());
        hold();
        const auto config = run(service.snapshotLLMConfig(AnalysisProfile::General));
        ASSERT_TRUE(config.value && *config.value);
        EXPECT_EQ((*config.value)->apiKey, QStringLiteral("key-openai"));
        state->setSummarizationProvider(QStringLiteral("anthropic"));
        const auto none = run(service.snapshotLLMConfig(AnalysisProfile::General));
        ASSERT_TRUE(none.value && *none.value);
        EXPECT_FALSE((*none.value)->apiKey);
    }

    // A meeting summarised again with the summary provider's key.
    void meetingSummary()
    {
        FakeHttpServer server;
        const QString summary = QStringLiteral(
            R"({"oneLiner":"Ship on Friday","keyDecisions":[],"actionItems":[],"discussionTopics":[],"followUps":[]})");
        server.route("POST", QStringLiteral("/v1/chat/completions"), {FakeResponse::json(200, chatAnswer(summary))});
        MeetingPipelineDependencies deps;
        deps.llm.endpoints = LLMEndpoints::allAt(server.baseUrl());
        MeetingPipelineService service(std::move(deps));
        service.setAppState(state.get());
        MeetingEntry meeting;
        meeting.id = QUuid::createUuid();
        meeting.title = QStringLiteral("Weekly sync");
        meeting.date = QDateTime::currentDateTimeUtc();
        meeting.status.value = MeetingStatus::Completed{};
        meeting.stage = MeetingStage::Completed;
        const QString transcript = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("transcript.txt"));
        QFile file(transcript);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("We ship on Friday.");
        file.close();
        meeting.transcriptFilePath = QUrl::fromLocalFile(transcript);
        state->modifyMeetings([&meeting](QList<MeetingEntry>& list) { list.append(meeting); });
        hold();
        service.resummarize(meeting.id);
        ASSERT_TRUE(waitUntil([&] { return !service.isResummarizing(); }));
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().header("authorization"), "Bearer key-openai");
        const std::optional<MeetingEntry> summarised = state->meeting(meeting.id);
        ASSERT_TRUE(summarised);
        EXPECT_EQ(summarised->oneLiner, QStringLiteral("Ship on Friday"));
    }

    // Cloud voices: a voice list fetched and a sentence spoken.
    void cloudVoices()
    {
        FakeHttpServer server;
        server.route("GET", QStringLiteral("/voices"),
                     {FakeResponse::json(200, R"({"data":[{"id":"c1","name":"Clara","language":"en"}]})")});
        server.route("POST", QStringLiteral("/v1/speak"), {FakeResponse::text(200, QByteArray(4000, 'a'))});
        QNetworkAccessManager network;
        TTSCloudContext context = TTSCloudContext::live(&network);
        context.endpoints = TTSEndpoints::allAt(server.baseUrl());
        TTSEngineRegistry registry;
        registry.setCloudContext(context);
        hold();
        QFuture<QList<TTSVoice>> voices = registry.provider(TTSProviderID::cartesia)->voices();
        const std::shared_ptr<TTSEventStream> speech = registry.provider(TTSProviderID::deepgram)->synthesize(
            TTSRequest{QStringLiteral("Hello."), DeepgramAuraProvider::staticVoices().first(), 1.0, TTSAudioFormat::mp3});
        const std::shared_ptr<TTSEventStream> keyless = registry.provider(TTSProviderID::groq)->synthesize(
            TTSRequest{QStringLiteral("Hello."), GroqPlayAIProvider::staticVoices().first(), 1.0, TTSAudioFormat::wav});
        bool spoken = false;
        std::exception_ptr refusal;
        QObject::connect(speech.get(), &TTSEventStream::ended, [&] { spoken = true; });
        QObject::connect(keyless.get(), &TTSEventStream::failed, [&](std::exception_ptr error) { refusal = error; });
        ASSERT_TRUE(waitUntil([&] { return voices.isFinished() && spoken && refusal; }));
        ASSERT_EQ(voices.result().size(), 1);
        EXPECT_EQ(voices.result().first().id, QStringLiteral("c1"));
        try {
            std::rethrow_exception(refusal);
        } catch (const TTSProviderError& error) {
            EXPECT_EQ(error.kind(), TTSProviderError::missingAPIKey(TTSProviderID::groq).kind());
            EXPECT_EQ(error.provider(), TTSProviderID::groq);
        } catch (...) {
            ADD_FAILURE() << "not the missing-key error";
        }
        QMap<QString, QByteArray> authorizations;
        for (const auto& request : server.requests())
            authorizations.insert(request.path, request.header("authorization"));
        EXPECT_EQ(authorizations.value(QStringLiteral("/voices")), "Bearer key-cartesia");
        EXPECT_EQ(authorizations.value(QStringLiteral("/v1/speak")), "Token key-deepgram");
    }

    // The Drive mirror queued after a meeting or transcription, signed in and then signed out.
    void driveSync()
    {
        using namespace wendle::test;
        DriveMirror mirror(*state);
        mirror.signInDirectly();
        DriveSyncService& service = *mirror.service;
        const auto synced = [&](const QString& reason) {
            service.queueFullSync(reason);
            return waitUntil([&] { return !service.isSyncActive(); });
        };

        hold();
        ASSERT_TRUE(synced(QStringLiteral("meeting_exported")));
        EXPECT_EQ(state->googleDriveSync().status, GoogleDriveSyncStatus::Synced)
            << state->googleDriveSync().error.value_or(QString()).toStdString();
        EXPECT_TRUE(mirror.noteMirrored());

        removeStoredRefreshToken();
        hold();
        ASSERT_TRUE(synced(QStringLiteral("transcription_exported")));
        EXPECT_EQ(state->googleDriveSync().status, GoogleDriveSyncStatus::Failed);
        EXPECT_EQ(state->googleDriveSync().error, QStringLiteral("Connect Google Drive to sync the Wendle folder."));

        // A showing of the window takes up a run left unfinished, and finds no sign-in.
        GoogleDriveSyncConfig interrupted = state->googleDriveSync();
        interrupted.status = GoogleDriveSyncStatus::Syncing;
        state->setGoogleDriveSync(interrupted);
        hold();
        service.recoverInterruptedSyncIfNeeded();
        EXPECT_TRUE(waitUntil([&] { return state->googleDriveSync().status == GoogleDriveSyncStatus::Disabled; }));
        EXPECT_FALSE(state->googleDriveSync().isEnabled);
    }

    // A Drive sign-in through the browser whose token is stored while the
    // keyring does not answer: the sign-in ends connected and the first run
    // syncs with that token.
    void driveSignIn()
    {
        using namespace wendle::test;
        DriveMirror mirror(*state);
        holdUntil(keyringAskedFromNow());
        mirror.service->connectGoogleDrive();
        ASSERT_NO_FATAL_FAILURE(mirror.consentInBrowser());
        ASSERT_TRUE(waitUntil([&] { return mirror.idle(); }));

        EXPECT_EQ(state->googleDriveSync().status, GoogleDriveSyncStatus::Synced)
            << state->googleDriveSync().error.value_or(QString()).toStdString();
        EXPECT_EQ(mirror.events, QStringList{QStringLiteral("connected")});
        EXPECT_TRUE(mirror.noteMirrored());
        const std::optional<QString> stored = storedRefreshToken();
        ASSERT_TRUE(stored);
        EXPECT_TRUE(mirror.oauth.isValidRefreshToken(*stored));
    }

    // A Drive sign-out while the sign-in's token waits on the keyring to be
    // stored: nothing stays stored, and that token is revoked.
    void driveSignOutDuringSignIn()
    {
        using namespace wendle::test;
        DriveMirror mirror(*state);
        const std::function<bool()> saveWaits = keyringAskedFromNow();
        bool signedOut = false;
        holdUntil([&] { return signedOut; });
        mirror.service->connectGoogleDrive();
        ASSERT_NO_FATAL_FAILURE(mirror.consentInBrowser());
        ASSERT_TRUE(waitUntil(saveWaits));
        mirror.service->disconnectGoogleDrive();
        signedOut = true;
        ASSERT_TRUE(waitUntil([&] { return held->released(); }));
        ASSERT_TRUE(waitUntil([&] { return !mirror.oauth.revoked().isEmpty(); }));

        EXPECT_FALSE(mirror.service->isSignInActive());
        EXPECT_EQ(mirror.events, QStringList{QStringLiteral("disconnected")});
        EXPECT_EQ(state->googleDriveSync().status, GoogleDriveSyncStatus::Disabled);
        EXPECT_FALSE(storedRefreshToken());
        EXPECT_FALSE(mirror.oauth.isValidRefreshToken(mirror.oauth.revoked().first()));
        EXPECT_TRUE(mirror.opened.isEmpty() && mirror.drive.requests().isEmpty()) << "a run started after the sign-out";
    }

    // Drive disconnected and at once signed in again, all while the keyring
    // does not answer: the old sign-in is removed and revoked, and the new
    // one, stored after the removal, is the one kept and synced with.
    void driveDisconnect()
    {
        using namespace wendle::test;
        DriveMirror mirror(*state);
        mirror.signInDirectly();
        mirror.service->queueFullSync(QStringLiteral("manual"));
        ASSERT_TRUE(waitUntil([&] { return mirror.idle(); }));
        ASSERT_EQ(state->googleDriveSync().status, GoogleDriveSyncStatus::Synced);
        const std::optional<QString> old = storedRefreshToken();
        ASSERT_TRUE(old);

        // Held through the whole new sign-in, until Google has answered it.
        holdUntil([&] { return mirror.signInsGranted() == 1; });
        // Longer than the browser round trip, so the held removal is not given up.
        Keychain::setSecretServiceTimeout(20000);
        mirror.service->disconnectGoogleDrive();
        EXPECT_FALSE(state->googleDriveSync().isEnabled);
        mirror.service->connectGoogleDrive();
        ASSERT_NO_FATAL_FAILURE(mirror.consentInBrowser());
        ASSERT_TRUE(waitUntil([&] { return mirror.idle(); }));

        EXPECT_EQ(mirror.events, (QStringList{QStringLiteral("disconnected"), QStringLiteral("connected")}));
        mirror.expectSignedInAgainAfter(*old);
    }

    // Connect pressed again while the first sign-in's token waits on the
    // keyring to be stored: the first is dropped and revoked, and the second,
    // stored after it, is the one kept.
    void driveSignInAgainDuringSignIn()
    {
        using namespace wendle::test;
        DriveMirror mirror(*state);
        const std::function<bool()> asked = keyringAskedFromNow();
        holdUntil([&] { return mirror.signInsGranted() == 2; });
        Keychain::setSecretServiceTimeout(20000);
        mirror.service->connectGoogleDrive();
        ASSERT_NO_FATAL_FAILURE(mirror.consentInBrowser());
        ASSERT_TRUE(waitUntil([&] { return mirror.signInsGranted() == 1 && asked(); }));
        ASSERT_EQ(mirror.oauth.granted().size(), 1);
        const QString first = mirror.oauth.granted().first();
        mirror.service->connectGoogleDrive();
        ASSERT_NO_FATAL_FAILURE(mirror.consentInBrowser());
        ASSERT_TRUE(waitUntil([&] { return mirror.idle(); }));

        EXPECT_EQ(mirror.events, QStringList{QStringLiteral("connected")});
        mirror.expectSignedInAgainAfter(first);
    }

    // The API page shown, which starts the server: the page shows the stored
    // token once the keyring answers (never another one first), and a client
    // holding that token is served.
    void apiToken()
    {
        const QString stored = QStringLiteral("stored-api-token");
        ASSERT_TRUE(APITokenStore::write(stored));
        APIPageOverServer api(*defaults);

        hold();
        APISettingsModel page(api.services);
        QStringList shown;
        QObject::connect(&page, &APISettingsModel::tokenChanged, [&] { shown << page.token(); });
        page.pageShown();
        ASSERT_TRUE(waitUntil([&] { return page.tokenKnown() && page.isRunning(); }));
        EXPECT_EQ(shown, QStringList{stored});
        EXPECT_EQ(page.token(), stored);
        EXPECT_TRUE(page.connectSnippet().contains(stored));
        EXPECT_EQ(api.statusWith(stored), 200);
        EXPECT_EQ(api.statusWith(QStringLiteral("guess")), 401);
        EXPECT_EQ(APITokenStore::read(), stored);
    }

    // The token regenerated on the API page, three times in quick succession
    // while the keyring does not answer: the page and the server take each
    // new token at once, and the keyring ends with the last.
    void apiTokenRegenerate()
    {
        const QString stored = QStringLiteral("stored-api-token");
        ASSERT_TRUE(APITokenStore::write(stored));
        APIPageOverServer api(*defaults);
        APISettingsModel page(api.services);
        page.pageShown();
        ASSERT_TRUE(waitUntil([&] { return page.tokenKnown() && page.isRunning(); }));

        hold();
        QStringList tokens;
        for (int press = 0; press < 3; ++press) {
            page.regenerateToken();
            tokens << page.token();
        }
        EXPECT_FALSE(tokens.contains(stored));
        EXPECT_EQ(QSet<QString>(tokens.begin(), tokens.end()).size(), 3);
        EXPECT_TRUE(page.connectSnippet().contains(tokens.last()));
        EXPECT_EQ(api.statusWith(tokens.last()), 200);
        for (const QString& retired : {stored, tokens.at(0), tokens.at(1)})
            EXPECT_EQ(api.statusWith(retired), 401);

        ASSERT_TRUE(waitUntil([&] { return held->released(); }));
        EXPECT_TRUE(waitUntil([&] { return APITokenStore::read() == tokens.last(); }))
            << "stored: " << APITokenStore::read().value_or(QString()).toStdString();
    }

    // An API key typed in the AI & Summaries card while the keyring does not
    // answer: the key is stored when the typing pauses, and the store waits
    // for the keyring on a worker.
    void summaryKeyTyped()
    {
        SettingsServices services;
        services.keys = &ProviderCredentialStore::backend();
        SummarizationSettingsModel card(*state, services);
        ASSERT_TRUE(waitUntil([&] { return !card.isReadingKey(); }));
        holdUntil(keyringAskedFromNow());
        for (const char* typed : {"sk-n", "sk-ne", "sk-new"})
            card.editKey(QString::fromLatin1(typed));
        ASSERT_TRUE(waitUntil([&] { return held->released(); }));
        EXPECT_TRUE(waitUntil([&] { return store.load(CanonicalProvider::openai) == QStringLiteral("sk-new"); }));
        EXPECT_EQ(card.property("keyNotice").toString(), QString());
    }

    // A key typed in the cloud speech card, then the provider switched before
    // the pause, while the keyring does not answer: the key is stored under
    // the provider it was typed for, off the window thread.
    void speechKeyTypedThenSwitched()
    {
        SettingsServices services;
        services.keys = &ProviderCredentialStore::backend();
        CloudSpeechSettingsModel card(*state, services);
        ASSERT_TRUE(waitUntil([&] { return !card.isReadingKey(); }));
        holdUntil(keyringAskedFromNow());
        card.editKey(QStringLiteral("sk-speech"));
        card.setProvider(QStringLiteral("groq"));
        ASSERT_TRUE(waitUntil([&] { return held->released(); }));
        EXPECT_TRUE(waitUntil([&] { return store.load(CanonicalProvider::openai) == QStringLiteral("sk-speech"); }));
        EXPECT_EQ(card.provider(), QStringLiteral("groq"));
    }

    std::optional<HeldKeyring> held;
};

TEST_P(KeyringAndWindowThreadPath, KeepsTheWindowTurningWhileTheKeyringIsHeld)
{
    (this->*GetParam().drive)();
    ASSERT_TRUE(held) << "the path never held the keyring";
    // Once the path has run the window thread is free: its next turn lets
    // the keyring go, if none did before.
    waitUntil([&] { return held->released(); });
    EXPECT_TRUE(windowThreadKeptTurning(*held));
}

INSTANTIATE_TEST_SUITE_P(EachPath, KeyringAndWindowThreadPath,
                         ::testing::Values(KeyPath{"MeetingPreflight", &KeyringAndWindowThreadPath::meetingPreflight},
                                           KeyPath{"NoteTemplate", &KeyringAndWindowThreadPath::noteTemplate},
                                           KeyPath{"TranscriptionKeyWarning",
                                                   &KeyringAndWindowThreadPath::transcriptionKeyWarning},
                                           KeyPath{"FileAnalysisKey", &KeyringAndWindowThreadPath::fileAnalysisKey},
                                           KeyPath{"MeetingSummary", &KeyringAndWindowThreadPath::meetingSummary},
                                           KeyPath{"CloudVoices", &KeyringAndWindowThreadPath::cloudVoices},
                                           KeyPath{"DriveSync", &KeyringAndWindowThreadPath::driveSync},
                                           KeyPath{"DriveSignIn", &KeyringAndWindowThreadPath::driveSignIn},
                                           KeyPath{"DriveSignOutDuringSignIn",
                                                   &KeyringAndWindowThreadPath::driveSignOutDuringSignIn},
                                           KeyPath{"DriveDisconnect", &KeyringAndWindowThreadPath::driveDisconnect},
                                           KeyPath{"DriveSignInAgainDuringSignIn",
                                                   &KeyringAndWindowThreadPath::driveSignInAgainDuringSignIn},
                                           KeyPath{"APIToken", &KeyringAndWindowThreadPath::apiToken},
                                           KeyPath{"APITokenRegenerate",
                                                   &KeyringAndWindowThreadPath::apiTokenRegenerate},
                                           KeyPath{"SummaryKeyTyped", &KeyringAndWindowThreadPath::summaryKeyTyped},
                                           KeyPath{"SpeechKeyTypedThenSwitched",
                                                   &KeyringAndWindowThreadPath::speechKeyTypedThenSwitched}),
                         [](const ::testing::TestParamInfo<KeyPath>& info) { return std::string(info.param.name); });

// The Drive card over the mirror's service, as the settings page builds it.
struct DriveCard {
    explicit DriveCard(DriveMirror& mirror) : model(mirror.state, servicesOf(mirror)) {}

    static SettingsServices servicesOf(DriveMirror& mirror)
    {
        SettingsServices services;
        services.driveOffered = true;
        DriveSyncService* service = mirror.service.get();
        services.connectDrive = [service] { service->connectGoogleDrive(); };
        services.syncDrive = [service](const QString& reason) { service->queueFullSync(reason); };
        services.disconnectDrive = [service] { service->disconnectGoogleDrive(); };
        return services;
    }

    DriveSettingsModel model;
};

// Disconnect pressed while the keyring does not answer: the card does not
// call the mirror disconnected but says the sign-in could not be removed and
// why, with Disconnect still there; pressed again once the keyring answers,
// the sign-in is removed and Google's token revoked.
TEST_F(KeyringAndWindowThread, ADisconnectTheKeyringDidNotAnswerSaysSoAndIsDoneWhenPressedAgain)
{
    using namespace wendle::test;
    start();
    DriveMirror mirror(*state);
    mirror.signInDirectly();
    const std::optional<QString> signIn = storedRefreshToken();
    ASSERT_TRUE(signIn);
    DriveCard card(mirror);
    ASSERT_TRUE(card.model.connected());

    {
        const HeldKeyring held;
        card.model.disconnectDrive();
        EXPECT_EQ(card.model.statusText(), QString::fromUtf8("Disconnecting: removing the Google Drive sign-in from the keyring\u2026"));
        EXPECT_TRUE(waitUntil([&] { return card.model.connected(); }, std::chrono::seconds(60)))
            << "the card says: " << card.model.statusText().toStdString();
        EXPECT_GT(held.turnsWhileHeld(), 0) << "the window thread waited on the keyring";
    }
    EXPECT_EQ(card.model.status(), QStringLiteral("failed"));
    EXPECT_EQ(card.model.statusText(),
              QStringLiteral("Google Drive was not disconnected: the sign-in could not be removed from the keyring, "
                             "because the keyring did not answer (it may be locked or waiting for its password), so it "
                             "may still be stored. Press Disconnect to try again."));
    EXPECT_TRUE(mirror.oauth.revoked().isEmpty());

    card.model.disconnectDrive();
    ASSERT_TRUE(waitUntil([&] { return !card.model.statusText().startsWith(QStringLiteral("Disconnecting")); },
                          std::chrono::seconds(30)));
    EXPECT_FALSE(card.model.connected());
    EXPECT_EQ(card.model.statusText(), QStringLiteral("Not connected"));
    EXPECT_FALSE(storedRefreshToken());
    EXPECT_FALSE(state->googleDriveSync().isEnabled);
}

// Google renews the Drive sign-in during a run while the keyring does not
// answer, so the new one cannot be saved (and the one stored before no
// longer works): the run syncs, the card says the sign-in was not saved and
// what that means after Wendle quits, and the next run of this session still
// syncs with it; once the keyring takes the sign-in the line goes away.
TEST_F(KeyringAndWindowThread, ARenewedDriveSignInTheKeyringDidNotTakeIsSaidAndServesUntilQuit)
{
    using namespace wendle::test;
    start();
    DriveMirror mirror(*state);
    mirror.signInDirectly();
    DriveCard card(mirror);
    std::optional<HeldKeyring> held;
    // Held from the moment Google answers the first refresh, so the renewed
    // sign-in meets a keyring that does not answer.
    mirror.oauth.onRefresh = [&] {
        if (mirror.oauth.refreshGrants() == 1)
            held.emplace();
    };

    mirror.service->queueFullSync(QStringLiteral("manual"));
    ASSERT_TRUE(waitUntil([&] { return mirror.idle() && held; }, std::chrono::seconds(60)));
    EXPECT_EQ(state->googleDriveSync().status, GoogleDriveSyncStatus::Synced)
        << state->googleDriveSync().error.value_or(QString()).toStdString();
    EXPECT_TRUE(mirror.noteMirrored());
    EXPECT_EQ(card.model.statusText(),
              QStringLiteral("Google Drive's renewed sign-in could not be saved, because the keyring did not answer (it "
                             "may be locked or waiting for its password). Sync uses it until Wendle quits; after that "
                             "you may have to connect Google Drive again."));
    EXPECT_GT(held->turnsWhileHeld(), 0) << "the window thread waited on the keyring";
    held.reset();

    wendle::test::writeFile(QDir(state->summaryDirectory()).filePath(QStringLiteral("Notes/default/A2.json")), "{}");
    mirror.service->queueFullSync(QStringLiteral("manual"));
    ASSERT_TRUE(waitUntil([&] { return mirror.idle(); }, std::chrono::seconds(60)));
    EXPECT_EQ(state->googleDriveSync().status, GoogleDriveSyncStatus::Synced)
        << "the renewed sign-in was not used: " << state->googleDriveSync().error.value_or(QString()).toStdString();
    EXPECT_TRUE(card.model.statusText().startsWith(QStringLiteral("Synced"))) << card.model.statusText().toStdString();
    const std::optional<QString> stored = storedRefreshToken();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(mirror.oauth.isValidRefreshToken(*stored)) << "the keyring ends with a sign-in Google no longer takes";
}

// Unlocks a collection with its password, as the desktop's unlock prompt does.
::testing::AssertionResult unlock(QDBusConnection& bus, const QString& collection, const QByteArray& password)
{
    QDBusInterface service(secretsService, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"), bus);
    const QDBusMessage opened =
        service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString())));
    if (opened.type() == QDBusMessage::ErrorMessage || opened.arguments().size() < 2)
        return ::testing::AssertionFailure() << "no session: " << opened.errorMessage().toStdString();
    const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
    QDBusArgument secret;
    secret.beginStructure();
    secret << session << QByteArray() << password << QStringLiteral("text/plain");
    secret.endStructure();
    QDBusMessage call = QDBusMessage::createMethodCall(secretsService, secretsPath,
                                                       QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                                       QStringLiteral("UnlockWithMasterPassword"));
    call << QVariant::fromValue(QDBusObjectPath(collection)) << QVariant::fromValue(secret);
    const QDBusMessage answer = bus.call(call);
    if (answer.type() == QDBusMessage::ErrorMessage)
        return ::testing::AssertionFailure() << "unlock refused: " << answer.errorMessage().toStdString();
    return ::testing::AssertionSuccess();
}

// Locks a collection, as the desktop does after a while or at a new login.
::testing::AssertionResult lock(QDBusConnection& bus, const QString& collection)
{
    QDBusInterface service(secretsService, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"), bus);
    const QList<QDBusObjectPath> collections{QDBusObjectPath(collection)};
    const QDBusMessage locked = service.call(QStringLiteral("Lock"), QVariant::fromValue(collections));
    if (locked.type() == QDBusMessage::ErrorMessage)
        return ::testing::AssertionFailure() << "lock refused: " << locked.errorMessage().toStdString();
    return ::testing::AssertionSuccess();
}

TEST_F(KeyringAndWindowThread, KeysOfAKeyringLockedAtLaunchArriveWhenItIsUnlocked)
{
    ASSERT_TRUE(lock(bus, loginCollection));
    // No unlock prompt can appear here; one that never answers must not hang the read.
    Keychain::setSecretServiceTimeout(5000);

    // The launch's read finds the keyring locked.
    int changes = 0;
    QObject::connect(&ProviderKeyPresence::shared(), &ProviderKeyPresence::changed, [&] { ++changes; });
    ProviderKeyPresence::shared().refresh();
    ASSERT_TRUE(waitUntil([&] { return changes > 0; }, std::chrono::seconds(120)));
    ASSERT_TRUE(ProviderKeyPresence::shared().known());
    EXPECT_FALSE(presenceKnows(CanonicalProvider::deepgram));

    // The user unlocks the keyring; nothing in the app asks for a key.
    ASSERT_TRUE(unlock(bus, loginCollection, "test"));
    EXPECT_TRUE(waitUntil([] { return presenceKnows(CanonicalProvider::deepgram); }, std::chrono::seconds(60)))
        << "the keys stay missing after the unlock";
    const auto known = ProviderKeyPresence::shared().known();
    EXPECT_EQ(known, (std::set<CanonicalProvider>{CanonicalProvider::deepgram}));
    EXPECT_TRUE(TTSVoiceCatalog::shared().hasKey(TTSProviderID::deepgram)) << "the voice lists know it too";
}

QJsonObject errorOf(const rawhttp::Reply& reply)
{
    return QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("error")).toObject();
}

// How the keyring fails to answer at launch: locked (no unlock prompt can
// show) or held (waiting on one).
enum class Unanswered { locked, held };

class UnansweredAtLaunch : public KeyringFixture, public ::testing::WithParamInterface<Unanswered> {
protected:
    void SetUp() override
    {
        KeyringFixture::SetUp();
        start();
    }

    // Makes the keyring unanswering as the case says, until the returned
    // function is called; then it answers again.
    std::function<void()> stopAnswering()
    {
        if (GetParam() == Unanswered::locked) {
            EXPECT_TRUE(lock(bus, loginCollection));
            // No unlock prompt can appear here; one that never answers must not hang the read.
            Keychain::setSecretServiceTimeout(5000);
            return [this] { EXPECT_TRUE(unlock(bus, loginCollection, "test")); };
        }
        auto letGo = std::make_shared<bool>(false);
        held.emplace([letGo] { return *letGo; });
        return [this, letGo] {
            *letGo = true;
            EXPECT_TRUE(waitUntil([&] { return held->released(); }));
        };
    }

    std::optional<HeldKeyring> held;
};

// The API token is stored, and the keyring does not answer when Wendle
// starts: no new token is made and nothing stored is replaced; requests are
// refused with a reply that says why, the API page says so too, and once the
// keyring answers the stored token works again.
TEST_P(UnansweredAtLaunch, TheStoredAPITokenIsNeverReplacedAndIsReadAgainLater)
{
    const QString stored = QStringLiteral("stored-api-token");
    ASSERT_TRUE(APITokenStore::write(stored));
    APIPageOverServer api(*defaults);
    const std::function<void()> answerAgain = stopAnswering();

    APISettingsModel page(api.services);
    page.pageShown();
    ASSERT_TRUE(waitUntil([&] { return page.isRunning(); }));
    // A state that passes, said at once: the client is asked to try again later.
    const bool locked = GetParam() == Unanswered::locked;
    const rawhttp::Reply refused = rawhttp::exchange(api.port, rawhttp::get("/v1/info", stored));
    EXPECT_EQ(refused.status, 503);
    EXPECT_GT(refused.headers.value("retry-after").toInt(), 0) << "no Retry-After";
    EXPECT_EQ(errorOf(refused).value("code").toString(), locked ? "keyring_locked" : "keyring_unavailable");
    EXPECT_TRUE(errorOf(refused).value("message").toString().startsWith(
        locked ? "The keyring that keeps Wendle's API token is locked" : "The keyring that keeps Wendle's API token did not answer"))
        << refused.body.toStdString();
    const auto notice = [&] { return page.property("tokenNotice").toString(); };
    const QString said = locked ? QStringLiteral("The keyring is locked") : QStringLiteral("The keyring did not answer");
    EXPECT_TRUE(waitUntil([&] { return notice().startsWith(said); }, std::chrono::seconds(60)))
        << "the page says: " << notice().toStdString();
    EXPECT_FALSE(page.tokenKnown());
    // Locked, the page offers to unlock it once no prompt shows (none can here).
    EXPECT_EQ(page.tokenPlaceholder(), locked ? "Keyring locked" : "Not read: the keyring did not answer");
    EXPECT_TRUE(waitUntil([&] { return page.unlockOffered() == locked; }, std::chrono::seconds(60)))
        << "unlock offered: " << page.unlockOffered();

    answerAgain();
    EXPECT_EQ(APITokenStore::read(), stored) << "the stored token was replaced";
    EXPECT_EQ(api.statusWith(stored), 200);
    page.pageShown();
    ASSERT_TRUE(waitUntil([&] { return page.tokenKnown(); }));
    EXPECT_EQ(page.token(), stored);
    EXPECT_TRUE(waitUntil([&] { return notice().isEmpty(); }));
}

// Signed in to Drive with a sync left unfinished, and the keyring does not
// answer as the window first shows: the mirror stays on and says why it
// waits; once the keyring answers, the next showing syncs.
TEST_P(UnansweredAtLaunch, TheDriveMirrorStaysOnAndSyncsOnceTheKeyringAnswers)
{
    DriveMirror mirror(*state);
    mirror.signInDirectly();
    GoogleDriveSyncConfig interrupted = state->googleDriveSync();
    interrupted.status = GoogleDriveSyncStatus::Syncing;
    state->setGoogleDriveSync(interrupted);
    const std::function<void()> answerAgain = stopAnswering();

    mirror.service->recoverInterruptedSyncIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return state->googleDriveSync().status != GoogleDriveSyncStatus::Syncing; },
                          std::chrono::seconds(60)));
    EXPECT_TRUE(state->googleDriveSync().isEnabled) << "an unanswered read switched the mirror off";
    EXPECT_EQ(state->googleDriveSync().status, GoogleDriveSyncStatus::Pending);
    EXPECT_TRUE(state->googleDriveSync().error.value_or(QString()).startsWith("The keyring did not answer"))
        << state->googleDriveSync().error.value_or(QString()).toStdString();
    EXPECT_TRUE(mirror.drive.requests().isEmpty());

    answerAgain();
    mirror.service->recoverInterruptedSyncIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return state->googleDriveSync().status == GoogleDriveSyncStatus::Synced; },
                          std::chrono::seconds(60)))
        << state->googleDriveSync().error.value_or(QString()).toStdString();
    EXPECT_TRUE(mirror.noteMirrored());
}

// Keys are stored for a cloud voice and for the summary provider, and the
// keyring does not answer when their presence is read: the voice menu and
// the note templates say the keyring did not answer instead of asking for a
// key, and once it answers the keys are there.
TEST_P(UnansweredAtLaunch, CloudVoicesAndNoteTemplatesSayTheKeyringDidNotAnswerRatherThanAskForAKey)
{
    ASSERT_TRUE(store.save(QStringLiteral("key-openai"), CanonicalProvider::openai));
    state->setSummarizationProvider(QStringLiteral("openai"));
    TTSVoicePickerViewModel picker(TTSVoiceCatalog::shared(), nullptr, SpeechSettingsLink());
    NotesPageModel notes(*state, NotesPageServices());
    notes.newNote();
    const auto deepgramRow = [&] {
        const QVariantList rows = rowsOf(picker.sections(), QStringLiteral("Deepgram"));
        return rows.isEmpty() ? QVariantMap() : rows.first().toMap();
    };
    const std::function<void()> answerAgain = stopAnswering();
    // Every provider's read waits this long before it counts as unanswered.
    Keychain::setSecretServiceTimeout(2000);

    ProviderKeyPresence::shared().refresh();
    EXPECT_TRUE(waitUntil([&] { return deepgramRow().value("kind") == "keyUnanswered"; }, std::chrono::seconds(120)))
        << "the Deepgram voices say: " << deepgramRow().value("text").toString().toStdString();
    EXPECT_EQ(deepgramRow().value("text").toString(),
              "The keyring did not answer, so the stored Deepgram Aura key could not be read: unlock the keyring to "
              "list its voices");
    EXPECT_FALSE(notes.providerUsable());
    EXPECT_EQ(notes.providerHint(),
              "The keyring did not answer, so the stored OpenAI key could not be read: unlock the keyring to use "
              "templates");

    answerAgain();
    Keychain::setSecretServiceTimeout(30000);
    ProviderKeyPresence::shared().refreshUnanswered();
    EXPECT_TRUE(waitUntil([&] { return notes.providerUsable(); }, std::chrono::seconds(60)));
    EXPECT_EQ(notes.providerHint(), QString());
    EXPECT_EQ(deepgramRow().value("kind"), "loading");
    const QVariantList cartesiaRows = rowsOf(picker.sections(), QStringLiteral("Cartesia"));
    ASSERT_FALSE(cartesiaRows.isEmpty());
    EXPECT_EQ(cartesiaRows.first().toMap().value("text"), "Add API key in Speech settings")
        << "a provider the keyring answered for without a key";
}

// The cloud speech model Nova-3 is chosen, keys are stored for Deepgram and
// the summary provider, and the keyring does not answer when their presence
// is read: every place that speaks of the key says the keyring did not answer
// instead of asking for one (the model picker, both speech cards, a
// dictation's failure, a cloud voice's playback, a meeting's start). Once the
// keyring answers a read again, the presence is read anew and all of them
// follow without the app being restarted.
TEST_P(UnansweredAtLaunch, AKeyTheKeyringKeptBackIsNeverAskedForAndArrivesWhenItAnswers)
{
    ASSERT_TRUE(store.save(QStringLiteral("key-openai"), CanonicalProvider::openai));
    const QString nova = QStringLiteral("deepgram-nova-3");
    state->setSelectedModelId(nova);
    state->setSummarizationProvider(QStringLiteral("openai"));
    state->setSummarizationModel(QStringLiteral("gpt-test"));
    SettingsServices settings;
    settings.keys = &ProviderCredentialStore::backend();
    ModelPickerViewModel picker;
    bindModelPicker(picker, *state);
    ModelSettingsModel modelsCard(*state);
    FakeHttpServer server;
    server.route("POST", QStringLiteral("/v1/listen"),
                 {FakeResponse::json(200, R"({"results":{"channels":[{"alternatives":[{"transcript":"Hello there."}]}]}})")});
    CloudContext cloud = CloudContext::live();
    cloud.endpoints = CloudEndpoints::allAt(server.baseUrl());
    LiveCloudTranscriber transcriber(cloud);
    QNetworkAccessManager network;
    DeepgramAuraProvider voices(TTSCloudContext::live(&network));
    const std::function<void()> answerAgain = stopAnswering();
    // Every provider's read waits this long before it counts as unanswered.
    Keychain::setSecretServiceTimeout(2000);

    ProviderKeyPresence::shared().refresh();
    ASSERT_TRUE(waitUntil([] { return ProviderKeyPresence::shared().unanswered(CanonicalProvider::deepgram); },
                          std::chrono::seconds(120)));
    CloudSpeechSettingsModel speechCard(*state, settings);
    speechCard.setModelId(nova);
    const QString keptBack = QStringLiteral("Nova-3 is the chosen model. The keyring did not answer, so the stored "
                                            "Deepgram key could not be read: unlock the keyring to use it.");
    EXPECT_EQ(picker.keyNotice(), keptBack);
    EXPECT_EQ(modelsCard.keyNotice(), keptBack);
    EXPECT_EQ(speechCard.chosenNotice(), keptBack);

    const Outcome<QString> dictation = run(transcriber.transcribe(std::vector<float>(16000, 0.1f), nova,
                                                                  QStringLiteral("en"), RecognitionCancel()));
    ASSERT_TRUE(dictation.error);
    try {
        std::rethrow_exception(dictation.error);
    } catch (const std::exception& error) {
        EXPECT_EQ(cloudFailureText(error),
                  "The keyring did not answer when Wendle read the Deepgram API key. Unlock the keyring, then retry.");
    } catch (...) {
        ADD_FAILURE() << "the dictation failed with something other than an error with a message";
    }
    EXPECT_TRUE(server.requests().isEmpty());

    std::exception_ptr playbackFailure;
    TTSVoice thalia;
    thalia.id = QStringLiteral("aura-2-thalia-en");
    thalia.provider = TTSProviderID::deepgram;
    const std::shared_ptr<TTSEventStream> playback =
        voices.synthesize(TTSRequest{QStringLiteral("Hello"), thalia, 1.0, TTSAudioFormat::mp3});
    QObject::connect(playback.get(), &TTSEventStream::failed, [&](std::exception_ptr error) { playbackFailure = error; });
    ASSERT_TRUE(waitUntil([&] { return playbackFailure != nullptr; }, std::chrono::seconds(60)));
    const UserFacingError played = UserFacingError::fromTTS(playbackFailure);
    EXPECT_EQ(played.title, "The keyring did not answer");
    EXPECT_EQ(played.message, "The keyring did not answer, so the stored Deepgram Aura key could not be read. Unlock "
                              "the keyring, then try again.");

    state->setLoadedModelId(QStringLiteral("whisper-tiny"));
    MeetingsServices meetings;
    meetings.readKey = &ProviderKeychain::readKey;
    meetings.keyPresence = &ProviderKeychain::keyPresence;
    QThreadPool meetingThreads;
    const auto meetingStart = run(MeetingPreflight::firstFailure(state.get(), &meetings, &meetingThreads));
    ASSERT_TRUE(meetingStart.value && *meetingStart.value);
    EXPECT_EQ(**meetingStart.value, UserFacingError::keyUnanswered(LLMProvider::openai))
        << (*meetingStart.value)->title.toStdString();
    state->setLoadedModelId(std::nullopt);

    // The keyring answers again; the user dictates once more, and that read
    // is answered: the rest follows from it.
    answerAgain();
    Keychain::setSecretServiceTimeout(30000);
    const Outcome<QString> again = run(transcriber.transcribe(std::vector<float>(16000, 0.1f), nova,
                                                              QStringLiteral("en"), RecognitionCancel()));
    EXPECT_EQ(again.value, QStringLiteral("Hello there."));
    EXPECT_TRUE(waitUntil([&] { return picker.keyNotice().isEmpty() && modelsCard.keyNotice().isEmpty(); },
                          std::chrono::seconds(60)))
        << "the picker says: " << picker.keyNotice().toStdString();
    EXPECT_TRUE(waitUntil([&] { return speechCard.apiKey() == "key-deepgram"; }, std::chrono::seconds(60)))
        << "the Cloud Speech card shows: " << speechCard.apiKey().toStdString() << " / "
        << speechCard.keyNotice().toStdString();
    EXPECT_EQ(speechCard.chosenNotice(), QString());
    EXPECT_EQ(state->cloudProvidersWithKeys().count(CloudTranscriptionProvider::deepgram), 1u);
}

INSTANTIATE_TEST_SUITE_P(LockedOrHeld, UnansweredAtLaunch, ::testing::Values(Unanswered::locked, Unanswered::held),
                         [](const ::testing::TestParamInfo<Unanswered>& info) {
                             return std::string(info.param == Unanswered::locked ? "Locked" : "Held");
                         });

}  // namespace

#include "api/live/LiveAPIServices.h"

#include "api/APIHandlers.h"
#include "api/APILimits.h"
#include "api/APIRouter.h"
#include "api/LocalAPIServer.h"
#include "api/MCPHandler.h"
#include "RawHttp.h"
#include "ScriptedAPIServices.h"

#include "app/ScriptedModelManager.h"
#include "support/TestSupport.h"
#include "tts/ScriptedProvider.h"
#include "tts/export/TTSExporter.h"
#include "tts/providers/EspeakEngine.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/providers/SystemVoiceProvider.h"
#include "tts/providers/TTSEngineRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using wendle::test::waitUntil;

template <typename T>
T run(QCoro::Task<T> task, std::exception_ptr* error = nullptr)
{
    std::optional<T> value;
    bool done = false;
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T>* out, std::exception_ptr* failure, bool* finished)
        -> QCoro::Task<void> {
        try {
            T result = co_await inner;
            *out = std::move(result);
        } catch (...) {
            if (failure)
                *failure = std::current_exception();
        }
        *finished = true;
    };
    QCoro::connect(wrapper(std::move(task), &value, error, &done), qApp, [] {});
    EXPECT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(30)));
    return value.value_or(T{});
}

QStringList leftovers(const QString& prefix)
{
    return QDir(QDir::tempPath()).entryList({prefix + "*"}, QDir::Files);
}

TEST(LiveCatalogAdapterTest, DecodesUploadsFromMemoryAndFilesThroughTheirDescriptor)
{
    wendle::test::ScriptedModelManager models;
    TTSEngineRegistry registry;
    LiveCatalogAdapter catalog(models, [] () -> TTSVoiceCatalog& { return TTSVoiceCatalog::shared(); }, registry);
    QFile wav(wendle::test::testdataPath("audio/jfk.wav"));
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const std::atomic<bool> running{false};
    const std::vector<float> samples = catalog.decodeAudio(wav.readAll(), QString("jfk.wav"), running);
    EXPECT_NEAR(double(samples.size()) / 16000.0, 11.0, 0.1);
    EXPECT_TRUE(leftovers("wendle-api-").isEmpty());

    // The client's file is named as the client named it.
    try {
        catalog.decodeAudio("not audio at all", QString("memo.M4A"), running);
        ADD_FAILURE() << "garbage decoded";
    } catch (const APIMediaError& error) {
        EXPECT_EQ(error.kind, APIMediaError::Kind::unreadable);
        EXPECT_STREQ(error.what(), "Cannot open audio file: memo.M4A");
    }
    EXPECT_TRUE(leftovers("wendle-api-").isEmpty());

    // In place: a file on disk is decoded where it lies, through the
    // descriptor it was opened with, whatever its name now points at.
    const QString copy = QDir(wendle::test::scratchDir()).filePath("moved.wav");
    QFile::copy(wendle::test::testdataPath("audio/jfk.wav"), copy);
    FileDescriptor opened(::open(QFile::encodeName(copy).constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(opened.isValid());
    QFile::remove(copy);
    const std::vector<float> inPlace = catalog.decodeAudioFile(std::move(opened), copy, running);
    EXPECT_EQ(inPlace.size(), samples.size());
    EXPECT_TRUE(leftovers("wendle-api-").isEmpty());
}

TEST(LiveCatalogAdapterTest, ListsDownloadedModelsWithTheLoadedOne)
{
    wendle::test::ScriptedModelManager models;
    const QString local = QStringLiteral("whisper-tiny.en");
    models.localModelsOnDisk.insert(local);
    TTSEngineRegistry registry;
    LiveCatalogAdapter catalog(models, [] () -> TTSVoiceCatalog& { return TTSVoiceCatalog::shared(); }, registry);
    QList<APIModelDTO> listed = run(catalog.sttModels());
    ASSERT_GT(listed.size(), 1);
    for (const APIModelDTO& model : listed) {
        // This manager knows no keys: only the model on disk can be used.
        EXPECT_EQ(model.downloaded, model.id == local) << model.id.toStdString();
        EXPECT_FALSE(model.loaded);
        EXPECT_EQ(model.object, "model");
    }
    // A loaded cloud model is listed as loaded, and not ready without its key.
    models.loaded = QStringLiteral("deepgram-nova-3");
    listed = run(catalog.sttModels());
    const auto loaded = std::find_if(listed.begin(), listed.end(), [](const APIModelDTO& m) { return m.loaded; });
    ASSERT_NE(loaded, listed.end());
    EXPECT_EQ(loaded->id, "deepgram-nova-3");
    EXPECT_FALSE(loaded->downloaded);
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const APIModelDTO& m) { return m.loaded; }), 1);
}

TEST(LiveCatalogAdapterTest, EmptyCatalogueAsksTheEnginesAndStartsFilling)
{
    wendle::test::ScriptedModelManager models;
    TTSEngineRegistry registry;
    TTSVoiceCatalog voices(registry, [](TTSProviderID) { return false; });
    LiveCatalogAdapter catalog(models, [&voices] () -> TTSVoiceCatalog& { return voices; }, registry);
    const QList<TTSVoice> direct = run(catalog.voices());
    ASSERT_FALSE(direct.isEmpty());
    for (const TTSVoice& voice : direct)
        EXPECT_EQ(voice.provider, TTSProviderID::system);
    EXPECT_TRUE(waitUntil([&] { return !voices.voicesByProvider().value(TTSProviderID::system).isEmpty(); }));
    voices.setVoices(TTSProviderID::system, {direct.first()});
    EXPECT_EQ(run(catalog.voices()), QList<TTSVoice>{direct.first()});
}

TEST(LiveSpeechAdapterTest, CloudEngineContainersAndConversion)
{
    TTSEngineRegistry registry;
    const QByteArray wav = toneWav(0.5);
    registry.setProvider(TTSProviderID::groq, std::make_shared<ScriptedProvider>(TTSProviderID::groq, wav, TTSAudioFormat::wav));
    LiveSpeechAdapter speech(registry);
    const TTSVoice voice{"v1", TTSProviderID::groq, "Groq voice", std::nullopt, TTSVoice::QualityTier::standard};

    // MP3 asked of an engine that makes WAV: its own bytes, labelled as such.
    const SynthesizedAudio asMp3 = run(speech.synthesize("Hello", voice, 1.0, TTSAudioFormat::mp3));
    EXPECT_EQ(asMp3.data, wav);
    EXPECT_EQ(asMp3.contentType, "audio/wav");
    EXPECT_EQ(run(speech.synthesize("Hello", voice, 1.0, TTSAudioFormat::wav)).contentType, "audio/wav");

    const SynthesizedAudio asM4a = run(speech.synthesize("Hello", voice, 1.0, TTSAudioFormat::m4a));
    EXPECT_EQ(asM4a.contentType, "audio/mp4");
    EXPECT_EQ(asM4a.data.mid(4, 4), "ftyp");
    EXPECT_TRUE(leftovers("wendle-api-tts-").isEmpty());

    auto failing = std::make_shared<ScriptedProvider>(TTSProviderID::deepgram, wav, TTSAudioFormat::mp3);
    failing->failAfterFirstPiece = true;
    failing->failure = std::make_exception_ptr(std::runtime_error("Deepgram rate limit reached."));
    registry.setProvider(TTSProviderID::deepgram, failing);
    std::exception_ptr error;
    run(speech.synthesize("Hello", TTSVoice{"d", TTSProviderID::deepgram, "D", {}, {}}, 1.0, TTSAudioFormat::mp3), &error);
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Deepgram rate limit reached.");
    }
}

TEST(LiveSpeechAdapterTest, SystemVoiceRendersWav)
{
    TTSEngineRegistry registry;
    LiveSpeechAdapter speech(registry);
    const SynthesizedAudio audio =
        run(speech.synthesize("Hello from the system voice", SystemVoiceProvider::staticDefaultVoice(), 1.0, TTSAudioFormat::wav));
    EXPECT_EQ(audio.contentType, "audio/wav");
    EXPECT_TRUE(audio.data.startsWith("RIFF"));
    EXPECT_GT(audio.data.size(), 1000);
}

// The system voice has one eSpeak instance: an export and a speech request
// at the same time take turns, and each gets the speech it would have got
// alone. eSpeak varies a render's length by a fraction of a percent from one
// run to the next; two renders running into each other's output differ by far
// more.
TEST(LiveSpeechAdapterTest, AnExportAndASpeechRequestAtOnceEachGetTheirOwnSpeech)
{
    TTSEngineRegistry registry;
    LiveSpeechAdapter speech(registry);
    const TTSVoice voice = EspeakEngine::fallbackVoice();
    QString exported;
    QString requested;
    for (int i = 0; i < 40; ++i) {
        exported += QStringLiteral("Sentence %1 of the exported chapter goes on about rivers and hills. ").arg(i);
        requested += QStringLiteral("Request line %1 reads numbers, like %2, aloud. ").arg(i).arg(i * 37);
    }
    const QString folder = wendle::test::scratchDir();
    struct Export {
        std::unique_ptr<TTSExportJob> job;
        std::shared_ptr<bool> done = std::make_shared<bool>(false);
    };
    const auto exportTo = [&](const QString& name) {
        Export started{std::make_unique<TTSExportJob>(registry)};
        QObject::connect(started.job.get(), &TTSExportJob::finished, [done = started.done] { *done = true; });
        QObject::connect(started.job.get(), &TTSExportJob::failed, [done = started.done] { *done = true; });
        started.job->start(exported, voice, 1.0, TTSAudioFormat::wav, QDir(folder).filePath(name));
        return started;
    };
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto waitFor = [](const Export& running) {
        return waitUntil([&] { return *running.done; }, std::chrono::seconds(120));
    };

    // Each alone.
    auto alone = exportTo(QStringLiteral("alone.wav"));
    ASSERT_TRUE(waitFor(alone));
    const QByteArray exportAlone = read(QDir(folder).filePath(QStringLiteral("alone.wav")));
    const QByteArray requestAlone = run(speech.synthesize(requested, voice, 1.0, TTSAudioFormat::wav)).data;
    ASSERT_GT(exportAlone.size(), 100'000);
    ASSERT_GT(requestAlone.size(), 100'000);

    // Both at once, three times over.
    for (int round = 0; round < 3; ++round) {
        const QString name = QStringLiteral("together-%1.wav").arg(round);
        auto together = exportTo(name);
        const QByteArray request = run(speech.synthesize(requested, voice, 1.0, TTSAudioFormat::wav)).data;
        ASSERT_TRUE(waitFor(together));
        EXPECT_NEAR(double(request.size()), double(requestAlone.size()), 0.015 * requestAlone.size())
            << "round " << round << ": the request's speech";
        const qint64 exportTogether = QFileInfo(QDir(folder).filePath(name)).size();
        EXPECT_NEAR(double(exportTogether), double(exportAlone.size()), 0.015 * exportAlone.size())
            << "round " << round << ": the export";
    }
}

// The system voice renders one request at a time. A client that asks for
// speech and never reads it must not keep the voice from the next request:
// the render goes on into memory bounded by the input limit, and the reply
// waits there until its connection is let go.
TEST(LiveSpeechAdapterTest, SpeechNobodyReadsHoldsNoOtherRequestsSynthesis)
{
    using namespace std::chrono_literals;
    TTSEngineRegistry registry;
    LiveSpeechAdapter speech(registry);
    ScriptedTranscription transcription;
    ScriptedCatalog catalog;
    catalog.voiceList = {EspeakEngine::fallbackVoice()};
    ScriptedPlayback player;
    APIHandlers handlers(transcription, speech, catalog);
    MCPHandler mcp(APIServiceSet{&transcription, &speech, &catalog, &player}, [] { return QStringLiteral("1.0"); },
                   [] { return MCPFolders{}; });
    const QString token = QStringLiteral("tok_live");
    APIRouter router(handlers, mcp,
                     APIRouterSources{[token] { return QtFuture::makeReadyFuture(token); }, [] { return quint16(6000); },
                                      [] { return QStringLiteral("1.0"); }, [] { return std::optional<QString>(); }, {}});
    LocalAPIServer::Limits limits;
    // The readers below are not dropped for stalling while the test runs.
    limits.connection.sendStall = 300s;
    LocalAPIServer server([&router](APIRequest request) { return router.handle(std::move(request)); }, limits);
    server.setGate([&router](APIRequest head) { return router.admit(std::move(head)); });
    ASSERT_TRUE(server.start(0, false));
    ASSERT_TRUE(waitUntil([&] { return server.isRunning(); }));
    const quint16 port = server.serverPort();
    const auto request = [&](const QString& input) {
        return rawhttp::post("/v1/audio/speech", token, "application/json",
                             QJsonDocument(QJsonObject{{"input", input}, {"speed", 0.25}}).toJson(QJsonDocument::Compact));
    };

    // The longest input at the slowest speed: a quarter of an hour of
    // speech each, some 20 MB: far more than the sockets hold.
    const QString sentence = QStringLiteral("Nobody reads this reply, which goes on for quite a while. ");
    const QString longInput = sentence.repeated(APILimits::maxSpeechCharacters / sentence.size());
    std::vector<int> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(rawhttp::connectWithoutReading(port, request(longInput)));
        ASSERT_GE(readers.back(), 0);
    }
    ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 3; }));

    // The voice renders the three in turn; the fourth request follows them
    // and is answered while they still hold their replies unread. A render
    // that waited for its reader would hold the voice until it gave up on
    // it, half a minute for each.
    const rawhttp::Reply answer = rawhttp::exchange(port, {request("Hello there.")}, 0ms, 45s);
    EXPECT_EQ(answer.status, 200) << "the request waited behind replies nobody read";
    const std::optional<QByteArray> wav = rawhttp::unchunked(answer.body);
    ASSERT_TRUE(wav.has_value());
    EXPECT_TRUE(wav->startsWith("RIFF"));
    // The answered client's close reaches the server a moment after its reply.
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 3; })) << server.openConnections() << " open";

    // Each reader that comes back for its reply gets all of it: its render
    // was not given up while it did not read.
    for (const int fd : readers) {
        QFuture<QByteArray> reading = QtConcurrent::run([fd] {
            QByteArray raw;
            char buffer[65536];
            pollfd ready{fd, POLLIN, 0};
            while (::poll(&ready, 1, 20'000) > 0) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                raw.append(buffer, got);
            }
            return raw;
        });
        ASSERT_TRUE(waitUntil([&] { return reading.isFinished(); }, 120s));
        const rawhttp::Reply unread = rawhttp::parseReply(reading.result());
        EXPECT_EQ(unread.status, 200);
        const std::optional<QByteArray> whole = rawhttp::unchunked(unread.body);
        ASSERT_TRUE(whole.has_value()) << "a reply of " << unread.body.size() << " bytes was cut short";
        EXPECT_GT(whole->size(), 16 * 1024 * 1024);
        ::close(fd);
    }
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
}

TEST(LiveSpeechPlaybackTest, DockTitleIsTheFirstLineShortened)
{
    const std::pair<QString, QString> cases[] = {
        {"  Hello there \t\nsecond line", "Hello there"},
        {"\n\r\n\u2028  First real line\nmore", "First real line"},
        {QString(100, u'a'), QString(60, u'a') + QChar(0x2026)},
        {QString(60, u'b'), QString(60, u'b')},
        {"   ", ""},
    };
    for (const auto& [text, title] : cases)
        EXPECT_EQ(LiveSpeechPlayback::dockTitle(text), title) << text.toStdString();
}

TEST(LiveTranscriptionAdapterTest, RecognisesWithoutPromptTokensAndCorrectsOnRequest)
{
    wendle::test::ScriptedModelManager models;
    models.liveText = "um so the the plan is ready";
    LiveTranscriptionAdapter transcription(models);
    EXPECT_EQ(run(transcription.transcribe({0.1f, 0.2f}, QString("en"), false, APIWork::newCancellation())), "um so the the plan is ready");
    const QString corrected = run(transcription.transcribe({0.1f}, std::nullopt, true, APIWork::newCancellation()));
    EXPECT_FALSE(corrected.contains("um ")) << corrected.toStdString();
    EXPECT_FALSE(corrected.contains("the the")) << corrected.toStdString();
    EXPECT_EQ(models.liveLanguages, (QList<std::optional<QString>>{QString("en"), std::nullopt}));

    models.liveFailure = "No model is currently loaded";
    std::exception_ptr error;
    run(transcription.transcribe({0.1f}, std::nullopt, false, APIWork::newCancellation()), &error);
    EXPECT_TRUE(error);
}

}  // namespace

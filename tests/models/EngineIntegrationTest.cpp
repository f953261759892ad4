// The model manager over the real Whisper engine, fetching a generated model
// of the tiny.en layout from a fake hub on 127.0.0.1, and over the real cloud
// client against a fake provider.
#include "CloudTestSupport.h"
#include "FakeHttpServer.h"
#include "base/WendleLog.h"
#include "engines/whisper/TestModel.h"
#include "engines/whisper/WhisperEngine.h"
#include "models/LiveCloudTranscriber.h"
#include "models/LiveWhisperBackend.h"
#include "models/ModelManager.h"
#include "models/records/TranscriptionText.h"
#include "models/UnavailableSpeechToolkit.h"
#include "models/support/Awaiting.h"
#include "support/TestSupport.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace ww = wendle::whisper;
using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;

namespace {

using wendle::test::await;
using wendle::test::awaitVoid;

// The tests route only this path on the hub, so counting GET requests to it tells how many times
// the backend fetched the model file.
const char* const kTinyHubPath = "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin";

// Each test gets a generated model file, a fake hub serving its bytes, and a ModelManager built on
// the live Whisper backend, an unavailable toolkit, the live cloud client against the test cloud,
// and settings kept in the in-memory `stored` map.
class WhisperThroughTheHub : public ::testing::Test {
protected:
    WhisperThroughTheHub()
    {
        const std::string folder = ww::test::freshFolder("generated");
        // The default recipe is written under the name the hub path ends in; modelPath is kept so
        // the tests can build a reference engine and compare file sizes against it.
        modelPath = QString::fromStdString(ww::test::writeTestModel(ww::test::TestModelRecipe{}, folder, "ggml-tiny.en.bin"));
        QFile file(modelPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        FakeResponse model;
        model.contentType = "application/octet-stream";
        model.body = file.readAll();
        // The route gets one response, yet the truncation test fetches this path twice and expects
        // both fetches to succeed.
        hub.route("GET", QString::fromLatin1(kTinyHubPath), {model});

        LiveWhisperBackend::Settings settings;
        settings.hubUrl = hub.baseUrl().toString() + QLatin1Char('/');
        // Downloads land below the scratch directory; the first test checks that the recorded
        // folder starts with this path.
        settings.downloadBase = QDir(wendle::test::scratchDir()).filePath("Models/Whisper");
        settings.threads = 2;
        ModelManagerDependencies deps;
        deps.whisper = std::make_shared<LiveWhisperBackend>(settings);
        deps.toolkit = std::make_shared<UnavailableSpeechToolkit>();
        deps.cloud = std::make_shared<LiveCloudTranscriber>(cloud.context);
        // Reads and writes go to `stored`, so the tests can check what the manager recorded, such
        // as the "downloadedModelPaths" map keyed by model id.
        deps.settings = SettingsAccess{[this](const QString& key) { return stored.value(key); },
                                       [this](const QString& key, const QVariant& value) { stored.insert(key, value); }};
        manager = std::make_unique<ModelManager>(std::move(deps));
    }

    // What the engine itself makes of the audio with the app's options.
    std::vector<ww::Segment> engineSegments(const std::vector<float>& audio)
    {
        // A second engine, outside the manager, is loaded from the same file and given 2 threads,
        // as the backend is, so its segments are the reference for what the manager should return.
        auto engine = ww::WhisperEngine::fromFile(modelPath.toStdString());
        EXPECT_TRUE(engine.ok());
        ww::DecodingOptions options;
        options.threads = 2;
        auto result = engine.value()->transcribe(audio, options);
        EXPECT_TRUE(result.ok());
        return result.value().segments;
    }

    FakeHttpServer hub;
    // The fake cloud provider with its API keys; its context feeds the live cloud client, and its
    // server answers the cloud test's POSTs.
    wendle::test::TestCloud cloud;
    QVariantMap stored;
    QString modelPath;
    // Owns the dependencies it was given; created last, once every setting it reads is in place.
    std::unique_ptr<ModelManager> manager;
};

TEST_F(WhisperThroughTheHub, DownloadsRecordsLoadsAndTranscribesLiveAndChunkedAudio)
{
    // Every progress value the download reports; the last one must be exactly 1.0.
    QList<double> reports;
    const QString downloadError =
        awaitVoid(manager->downloadModel("whisper-tiny.en", [&](double p) { reports.append(p); }));
    ASSERT_TRUE(downloadError.isEmpty()) << downloadError.toStdString();
    // The download fetches the file once; the load below must not add a second request.
    ASSERT_EQ(hub.requestsTo("GET", QString::fromLatin1(kTinyHubPath)).size(), 1);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last(), 1.0);

    // The manager records the folder, not the file, per model id; the file name is joined to it
    // below.
    const QString folder = stored.value("downloadedModelPaths").toMap().value("whisper-tiny.en").toString();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(QDir(wendle::test::scratchDir()).filePath("Models/Whisper")));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath("ggml-tiny.en.bin")));
    EXPECT_TRUE(manager->isModelDownloaded("whisper-tiny.en"));

    // Loading uses the recorded folder: the hub is not asked again.
    ASSERT_TRUE(awaitVoid(manager->loadModel("whisper-tiny.en", {})).isEmpty());
    EXPECT_EQ(manager->loadedModelId(), "whisper-tiny.en");
    // The count is still 1, so the load used the recorded folder without fetching the file again.
    EXPECT_EQ(hub.requestsTo("GET", QString::fromLatin1(kTinyHubPath)).size(), 1);

    const std::vector<float> audio = ww::test::readWavSamples("audio/jfk.wav");
    const std::vector<ww::Segment> expected = engineSegments(audio);
    QString joined;
    for (const ww::Segment& segment : expected)
        joined += QString::fromStdString(segment.text);

    // Live text equals the engine's segment texts joined with no separator and then cleaned once
    // as a whole.
    const auto live = await(manager->transcribeLive(audio, QString("en"), std::nullopt));
    ASSERT_TRUE(live.error.isEmpty()) << live.error.toStdString();
    EXPECT_EQ(*live.value, TranscriptionText::cleanTranscription(joined));

    // The 30.0 is the chunk's offset in the file. Each kept segment is shifted by it, so a segment
    // from 0.0 to 2.5 becomes 30.0 to 32.5. Segments whose cleaned text is empty are dropped.
    const auto chunk = await(manager->transcribeFile(audio, QString("en"), std::nullopt, 30.0));
    ASSERT_TRUE(chunk.error.isEmpty()) << chunk.error.toStdString();
    QList<FileTranscriptionSegment> kept;
    for (const ww::Segment& segment : expected) {
        const QString text = TranscriptionText::cleanTranscription(QString::fromStdString(segment.text));
        // The same dropping rule as the manager's, so the counts below can match.
        if (text.isEmpty())
            continue;
        FileTranscriptionSegment s;
        s.startTime = 30.0 + double(segment.start);
        s.endTime = 30.0 + double(segment.end);
        s.text = text;
        kept.append(s);
    }
    ASSERT_EQ(chunk.value->size(), kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(chunk.value->at(i).text, kept[i].text);
        EXPECT_DOUBLE_EQ(chunk.value->at(i).startTime, kept[i].startTime);
        EXPECT_DOUBLE_EQ(chunk.value->at(i).endTime, kept[i].endTime);
    }
    // Once the chunk's result has been awaited, the manager no longer reports a file transcription
    // in progress.
    EXPECT_FALSE(manager->isFileTranscribing());
}

// A file of the wrong size in the recorded folder is not loaded as it is. The load fetches it
// again, which makes a second request, and the file ends at the generated model's full size.
TEST_F(WhisperThroughTheHub, ATruncatedDownloadIsFetchedAgainOnTheNextLoad)
{
    ASSERT_TRUE(awaitVoid(manager->downloadModel("whisper-tiny.en", {})).isEmpty());
    const QString folder = stored.value("downloadedModelPaths").toMap().value("whisper-tiny.en").toString();
    const QString file = QDir(folder).filePath("ggml-tiny.en.bin");
    {
        // The inner scope closes the file before loadModel reads it.
        QFile truncated(file);
        ASSERT_TRUE(truncated.open(QIODevice::ReadWrite));
        // Halving the size, for example from 1000 bytes to 500, leaves a file that no longer
        // matches the model.
        ASSERT_TRUE(truncated.resize(truncated.size() / 2));
    }
    const QString error = awaitVoid(manager->loadModel("whisper-tiny.en", {}));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(hub.requestsTo("GET", QString::fromLatin1(kTinyHubPath)).size(), 2);
    EXPECT_EQ(manager->loadedModelId(), "whisper-tiny.en");
    EXPECT_EQ(QFileInfo(file).size(), QFileInfo(modelPath).size());
}

// A file already where a download would put the model counts only once it
// checks out against the catalogue. One far from the model's size (a
// generated model at whisper-small.en's place) or of its size with another
// checksum is refused, by a download and by a load, with what was found; it
// stays where it is, nothing is recorded, the hub is not asked and the log
// does not claim a download.
TEST_F(WhisperThroughTheHub, AFileFoundInPlaceThatIsNotTheModelIsRefusedWithWhatWasFound)
{
    // The log goes to a file in the scratch directory, so the end of the test can read what was
    // logged.
    WendleLog::setPath(QDir(wendle::test::scratchDir()).filePath("found.log"));
    // A size of 0 keeps the copied file's own size; any other size grows the copy to that many
    // bytes.
    const struct {
        const char* id;
        const char* place;
        qint64 size;  // 0: the generated model's own
        const char* says;
    } cases[] = {
        {"whisper-small.en", "openai_whisper-small.en/ggml-small.en.bin", 0,
         ", but Whisper Small (English) is about 466 MB: it is not that model."},
        {"whisper-tiny.en", "openai_whisper-tiny.en/ggml-tiny.en.bin", 77'000'000,
         " (77 MB), the size of Whisper Tiny (English), but its checksum is not that model's"},
    };
    const QString base = QDir(wendle::test::scratchDir()).filePath("Models/Whisper");
    for (const auto& c : cases) {
        const QString path = QDir(base).filePath(QString::fromLatin1(c.place));
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(QFile::copy(modelPath, path));
        // 77,000,000 bytes is tiny.en's catalogue size, so the size check passes and only the
        // checksum refuses the file.
        if (c.size > 0) {
            QFile grown(path);
            ASSERT_TRUE(grown.open(QIODevice::ReadWrite) && grown.resize(c.size));
        }
        // Taken before both attempts, so the test can show the refused file was left untouched.
        const qint64 size = QFileInfo(path).size();

        // Both the download and the load must refuse the file with the same text; neither removes
        // it.
        for (const bool download : {true, false}) {
            const QString error = download ? awaitVoid(manager->downloadModel(c.id, {}))
                                           : awaitVoid(manager->loadModel(c.id, {}));
            EXPECT_TRUE(error.startsWith("A file is already at " + path)) << error.toStdString();
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
            EXPECT_TRUE(error.endsWith("Wendle did not use it: remove or replace " + path + ", then retry."))
                << error.toStdString();
        }
        // The refusal is also kept in downloadErrors under the model's id.
        EXPECT_EQ(manager->downloadErrors().value(c.id).left(20), "A file is already at");
        EXPECT_EQ(QFileInfo(path).size(), size);
        EXPECT_FALSE(manager->isModelDownloaded(c.id));
        // Neither refusal leaves a model loaded.
        EXPECT_FALSE(manager->loadedModelId());
        EXPECT_FALSE(stored.contains("downloadedModelPaths"));
    }
    // Across all four attempts the hub gets no request at all.
    EXPECT_TRUE(hub.requests().isEmpty());
    QFile log(WendleLog::path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_FALSE(logged.contains("Download complete")) << logged.toStdString();
    EXPECT_FALSE(logged.contains("Model stored at")) << logged.toStdString();
    EXPECT_TRUE(logged.contains("A file is already at " + QDir(base).filePath("openai_whisper-small.en/ggml-small.en.bin")))
        << logged.toStdString();
}

// This test builds its own manager on a hub that answers 404, with its own download base and no
// cloud client. It shares the fixture's `stored` map, so the missing record is checked in the same
// place.
TEST_F(WhisperThroughTheHub, AHubThatAnswersWithAnErrorFailsTheDownloadWithoutARecord)
{
    FakeHttpServer broken;
    broken.route("GET", QString::fromLatin1(kTinyHubPath), {FakeResponse::text(404, "Entry not found")});
    LiveWhisperBackend::Settings settings;
    settings.hubUrl = broken.baseUrl().toString() + QLatin1Char('/');
    settings.downloadBase = QDir(wendle::test::scratchDir()).filePath("Other");
    ModelManagerDependencies deps;
    deps.whisper = std::make_shared<LiveWhisperBackend>(settings);
    deps.toolkit = std::make_shared<UnavailableSpeechToolkit>();
    deps.settings = SettingsAccess{[this](const QString& key) { return stored.value(key); },
                                   [this](const QString& key, const QVariant& value) { stored.insert(key, value); }};
    ModelManager other(std::move(deps));
    const QString error = awaitVoid(other.downloadModel("whisper-tiny.en", {}));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(stored.contains("downloadedModelPaths"));
    // The text returned by the download is the same text kept under the model's id.
    EXPECT_EQ(other.downloadErrors().value("whisper-tiny.en"), error);
}

TEST_F(WhisperThroughTheHub, CloudModelsAreTranscribedByTheCloudClient)
{
    // The provider's JSON transcript has spaces around it, so the live result is compared after
    // trimming.
    cloud.server.route("POST", QStringLiteral("/v1/listen"),
                       {FakeResponse::json(200, R"({"results":{"channels":[{"alternatives":[{"transcript":" Hi there. "}]}]}})")});
    ASSERT_TRUE(awaitVoid(manager->loadModel("deepgram-nova-3", {})).isEmpty());
    const std::vector<float> audio = ww::test::readWavSamples("audio/jfk.wav");
    const auto live = await(manager->transcribeLive(audio, std::nullopt, std::nullopt));
    ASSERT_TRUE(live.error.isEmpty()) << live.error.toStdString();
    EXPECT_EQ(live.value->trimmed(), "Hi there.");
    // A cloud reply gives one segment for the whole chunk. It starts at the 5.0 offset and ends
    // after samples / 16000 seconds; for example, 176,000 samples would end at 21.0.
    const auto chunk = await(manager->transcribeFile(audio, std::nullopt, std::nullopt, 5.0));
    ASSERT_TRUE(chunk.error.isEmpty()) << chunk.error.toStdString();
    ASSERT_EQ(chunk.value->size(), 1);
    EXPECT_DOUBLE_EQ(chunk.value->first().startTime, 5.0);
    EXPECT_DOUBLE_EQ(chunk.value->first().endTime, 5.0 + double(audio.size()) / 16000.0);
    // One POST for the live call and one for the file call; the first must carry the Deepgram key
    // as a Token header.
    EXPECT_EQ(cloud.server.requestsTo("POST", QStringLiteral("/v1/listen")).size(), 2);
    EXPECT_EQ(cloud.server.requestsTo("POST", QStringLiteral("/v1/listen")).first().header("authorization"),
              "Token key-deepgram");

    // Without a key the cloud model is refused with the client's own text.
    cloud.keys->keys.remove(CloudTranscriptionProvider::openAI);
    // The cloud client's missing-key text is returned unchanged, and the failed load leaves the
    // earlier cloud model loaded.
    EXPECT_EQ(awaitVoid(manager->loadModel("openai-gpt-transcribe", {})),
              "OpenAI API key is missing. Add it in Settings > Speech.");
    EXPECT_EQ(manager->loadedModelId(), "deepgram-nova-3");
}

}  // namespace

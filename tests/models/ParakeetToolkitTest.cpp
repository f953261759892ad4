// The model manager over the live speech toolkit and our Parakeet engine,
// fetching a generated checkpoint in NeMo's layout from a fake hub on
// 127.0.0.1.
#include "CheckpointWriter.h"
#include "FakeHttpServer.h"
#include "TinyModels.h"
#include "engines/parakeet/ModelInstall.h"
#include "engines/parakeet/TransducerModel.h"
#include "engines/parakeet/VocabularyBiasing.h"
#include "engines/whisper/TestModel.h"
#include "engines/whisper/ThreadPool.h"
#include "base/WendleLog.h"
#include "engines/parakeet/Sortformer.h"
#include "models/LiveDiarizer.h"
#include "models/LiveSpeechToolkit.h"
#include "models/support/ScriptedEngines.h"
#include "models/support/ScriptedToolkit.h"
#include "platform/audio/MediaDecoder.h"
#include "models/LiveWhisperBackend.h"
#include "models/ModelManager.h"
#include "models/VocabularyGuard.h"
#include "textproc/records/PersonalDictionary.h"
#include "models/support/Awaiting.h"
#include "support/TestSupport.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace wp = wendle::parakeet;
namespace ww = wendle::whisper;
using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::RecordedRequest;

namespace {

using wendle::test::await;
using wendle::test::awaitVoid;

// Request paths that answer() and hubRequests() match against. They are built from the toolkit's
// own hub paths, so the fake hub serves each checkpoint where the toolkit looks for it.
const QString kHubPath = QStringLiteral("/") + LiveSpeechToolkit::hubPath(ParakeetVersion::tdt06bV2);
// The catalogue id the manager is driven with. The tests expect it to reach the tdt06bV2
// checkpoint at kHubPath.
const QString kModelId = QStringLiteral("parakeet-tdt-0.6b-v2");
// Fetched only when vocabulary biasing needs a CTC head, and served whole with no entity tag.
const QString kCtcHubPath = QStringLiteral("/") + LiveSpeechToolkit::hubPath(ParakeetVersion::tdtCtc110m);
const QString kDiarizerHubPath = QStringLiteral("/") + LiveSpeechToolkit::diarizerHubPath();

// Reads a whole file and records a test failure naming the path if it can't be opened. In that
// case readAll on the unopened QFile gives an empty array.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The hub: serves the checkpoint with its SHA-256 as entity tag, resumes
// from a Range header, and cuts the first `cutsLeft` transfers in half.
class ParakeetThroughTheHub : public ::testing::Test {
protected:
    // Writes three checkpoints into scratch space and keeps their bytes in memory, so answer()
    // serves them without reading the disk again: the default transducer, a transducer with ctc
    // set and seed 21, and a Sortformer diarizer.
    ParakeetThroughTheHub()
    {
        const QString generated = QDir(wendle::test::scratchDir()).filePath("generated.nemo");
        wp::test::writeTransducerNemo(generated.toStdString(), {});
        QFile file(generated);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        checkpoint = file.readAll();
        const QString ctc = QDir(wendle::test::scratchDir()).filePath("ctc.nemo");
        wp::test::TinyTransducer dims;
        dims.ctc = true;
        dims.seed = 21;
        wp::test::writeTransducerNemo(ctc.toStdString(), dims);
        QFile ctcFile(ctc);
        EXPECT_TRUE(ctcFile.open(QIODevice::ReadOnly));
        ctcCheckpoint = ctcFile.readAll();
        const QString diarizer = QDir(wendle::test::scratchDir()).filePath("diarizer.nemo");
        wp::test::writeSortformerNemo(diarizer.toStdString(), {});
        diarizerCheckpoint = fileBytes(diarizer);
        // Every request with no fixed route goes to answer(). answer() reads the fixture's fields
        // at request time, so a test can change checkpoint, servedChecksum or cutsLeft before it
        // starts a download.
        hub.setFallback([this](const RecordedRequest& request) { return answer(request); });
        rebuild();
    }

    // Routes by path. The diarizer and CTC checkpoints are sent whole, with no tag or range
    // support, and unknown paths get a 404. Only the tdt06bV2 checkpoint gets the entity tag,
    // Range resume and cut handling below.
    FakeResponse answer(const RecordedRequest& request)
    {
        if (request.path == kDiarizerHubPath) {
            FakeResponse diarizer;
            diarizer.contentType = "application/octet-stream";
            diarizer.body = diarizerCheckpoint;
            return diarizer;
        }
        if (request.path == kCtcHubPath) {
            FakeResponse ctc;
            ctc.contentType = "application/octet-stream";
            ctc.body = ctcCheckpoint;
            return ctc;
        }
        if (request.path != kHubPath)
            return FakeResponse::text(404, "Entry not found");
        // The tag is the quoted hex SHA-256 of the current checkpoint, or servedChecksum when a
        // test sets one. It is computed on every request, so a test that shortens checkpoint still
        // gets a tag that matches the shortened bytes.
        const QByteArray tag = '"' + (servedChecksum.isEmpty()
                                          ? QCryptographicHash::hash(checkpoint, QCryptographicHash::Sha256).toHex()
                                          : servedChecksum) + '"';
        const QByteArray range = request.header("range");
        if (range.startsWith("bytes=")) {
            // Only the start of the range is read. For "bytes=1234-" the '-' is at index 10, so
            // mid(6, 4) gives "1234". Any end in the header is ignored and the rest of the
            // checkpoint is always sent. A start that isn't a number reads as 0.
            const qsizetype from = range.mid(6, range.indexOf('-') - 6).toLongLong();
            FakeResponse partial;
            partial.status = 206;
            partial.contentType = "application/octet-stream";
            partial.body = checkpoint.mid(from);
            // The range runs from the resume point to the last byte. For a 1000-byte checkpoint
            // resumed at 500 the header is "bytes 500-999/1000".
            partial.withHeader("Content-Range",
                               "bytes " + QByteArray::number(from) + '-' + QByteArray::number(checkpoint.size() - 1) + '/' +
                                   QByteArray::number(checkpoint.size()));
            // The partial reply carries the same tag as the first transfer, so the resumed bytes
            // are checked against the same checksum.
            partial.withHeader("ETag", tag);
            return partial;
        }
        // While cutsLeft is positive, a request without a Range header gets a 200 that stops after
        // half the checkpoint. A ranged request never reaches this branch, so the resume after a
        // cut always completes.
        if (cutsLeft > 0) {
            --cutsLeft;
            FakeResponse cut = FakeResponse::cutOffAfter(200, {checkpoint.left(checkpoint.size() / 2)});
            cut.contentType = "application/octet-stream";
            cut.withHeader("ETag", tag);
            return cut;
        }
        FakeResponse whole;
        whole.contentType = "application/octet-stream";
        whole.body = checkpoint;
        whole.withHeader("ETag", tag);
        return whole;
    }

    // Builds a new toolkit and manager that point at the fake hub, with two threads and downloads
    // under scratch Models/Parakeet and Models/Whisper. Settings are read from and written to
    // `stored` through the two lambdas, so whatever the manager records there stays visible to a
    // manager from a later rebuild().
    void rebuild()
    {
        LiveSpeechToolkit::Settings settings;
        settings.hubUrl = hub.baseUrl().toString() + QLatin1Char('/');
        settings.downloadBase = QDir(wendle::test::scratchDir()).filePath("Models/Parakeet");
        settings.threads = 2;
        toolkit = std::make_shared<LiveSpeechToolkit>(settings);
        ModelManagerDependencies deps;
        LiveWhisperBackend::Settings whisper;
        whisper.downloadBase = QDir(wendle::test::scratchDir()).filePath("Models/Whisper");
        deps.whisper = std::make_shared<LiveWhisperBackend>(whisper);
        deps.toolkit = toolkit;
        deps.settings = SettingsAccess{[this](const QString& key) { return stored.value(key); },
                                       [this](const QString& key, const QVariant& value) { stored.insert(key, value); }};
        manager = std::make_unique<ModelManager>(std::move(deps));
    }

    // Keeps only requests for the tdt06bV2 checkpoint, in arrival order, so CTC and diarizer
    // fetches don't change the counts the tests compare.
    QList<RecordedRequest> hubRequests() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& r : hub.requests())
            if (r.path == kHubPath)
                found.append(r);
        return found;
    }

    FakeHttpServer hub;
    QByteArray checkpoint;
    QByteArray ctcCheckpoint;
    QByteArray diarizerCheckpoint;
    QByteArray servedChecksum;  // empty: the true one
    // How many more unranged requests for the main checkpoint are cut in half. answer() takes one
    // off for each cut.
    int cutsLeft = 0;
    // Holds the manager's settings for the life of the fixture.
    QVariantMap stored;
    std::shared_ptr<LiveSpeechToolkit> toolkit;
    std::unique_ptr<ModelManager> manager;
};

// Checks that a cut download leaves nothing recorded and that a second download resumes where the
// cut stopped. The model is then converted, loaded from the cache, and must transcribe exactly as
// the engine does when called directly.
TEST_F(ParakeetThroughTheHub, DownloadsAfterACutConvertsRecordsLoadsAndTranscribes)
{
    cutsLeft = 1;
    QList<double> reports;
    const QString firstError = awaitVoid(manager->downloadModel(kModelId, [&](double p) { reports.append(p); }));
    // The cut transfer must fail and leave the model neither recorded by the manager nor present
    // in the toolkit.
    EXPECT_FALSE(firstError.isEmpty());
    EXPECT_FALSE(manager->isModelDownloaded(kModelId));
    EXPECT_FALSE(toolkit->hasParakeetModels(ParakeetVersion::tdt06bV2));

    const QString error = awaitVoid(manager->downloadModel(kModelId, [&](double p) { reports.append(p); }));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const auto requests = hubRequests();
    // Two requests in all: the cut one and the resume. For an N-byte checkpoint the resume asks
    // for "bytes=N/2-", for example "bytes=5000-" for 10000 bytes.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].header("range"), "bytes=" + QByteArray::number(checkpoint.size() / 2) + '-');
    ASSERT_FALSE(reports.isEmpty());
    // Progress ends at exactly 1.0 once the resumed download is done.
    EXPECT_EQ(reports.last(), 1.0);
    EXPECT_TRUE(manager->isModelDownloaded(kModelId));
    EXPECT_TRUE(toolkit->hasParakeetModels(ParakeetVersion::tdt06bV2));
    // Only the converted file stays: the checkpoint is gone.
    const QDir folder = QFileInfo(toolkit->convertedPath(ParakeetVersion::tdt06bV2)).dir();
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList{"model.wpk"});

    ASSERT_TRUE(awaitVoid(manager->loadModel(kModelId, {})).isEmpty());
    EXPECT_EQ(manager->loadedModelId(), kModelId);
    EXPECT_EQ(hubRequests().size(), 2);  // loaded from the cache

    // What the engine itself makes of the same audio.
    const std::vector<float> audio = ww::test::readWavSamples("audio/jfk.wav");
    // The reference result comes from loading the converted file straight into the engine with its
    // own pool. The manager's dictation and file chunk must both give its trimmed text.
    const auto model = wp::TransducerModel::load(toolkit->convertedPath(ParakeetVersion::tdt06bV2).toStdString());
    ww::ThreadPool pool(2);
    const QString expected = QString::fromStdString(model->recognise(audio, pool).text).trimmed();
    ASSERT_FALSE(expected.isEmpty());

    const auto live = await(manager->transcribeLive(audio, QString("en"), std::nullopt));
    ASSERT_TRUE(live.error.isEmpty()) << live.error.toStdString();
    EXPECT_EQ(*live.value, expected);

    // The chunk is placed at 30 s, so its single segment must run from 30 s to 30 s plus the clip
    // length at 16 kHz. For example, 176000 samples would end at 41.0.
    const auto chunk = await(manager->transcribeFile(audio, QString("en"), std::nullopt, 30.0));
    ASSERT_TRUE(chunk.error.isEmpty()) << chunk.error.toStdString();
    ASSERT_EQ(chunk.value->size(), 1);
    EXPECT_EQ(chunk.value->at(0).text, expected);
    EXPECT_DOUBLE_EQ(chunk.value->at(0).startTime, 30.0);
    EXPECT_DOUBLE_EQ(chunk.value->at(0).endTime, 30.0 + double(audio.size()) / 16000);
}

TEST_F(ParakeetThroughTheHub, ACheckpointFailingTheHubsChecksumIsRemovedAndNotRecorded)
{
    // A checksum of 64 'a' digits, which the generated checkpoint's SHA-256 is not expected to
    // equal. The download must fail with an error naming the checksum, and the model folder must
    // be left with no files, neither the checkpoint nor a converted model.
    servedChecksum = QByteArray(64, 'a');
    const QString error = awaitVoid(manager->downloadModel(kModelId, {}));
    EXPECT_TRUE(error.contains("checksum")) << error.toStdString();
    EXPECT_FALSE(manager->isModelDownloaded(kModelId));
    const QDir folder = QFileInfo(toolkit->convertedPath(ParakeetVersion::tdt06bV2)).dir();
    EXPECT_TRUE(folder.entryList(QDir::Files).isEmpty()) << folder.entryList(QDir::Files).join(' ').toStdString();
}

TEST_F(ParakeetThroughTheHub, ADamagedCheckpointGivesItsErrorAndNothingIsRecorded)
{
    checkpoint = checkpoint.left(checkpoint.size() - 3000);  // a whole but broken archive, its checksum true
    const QString error = awaitVoid(manager->downloadModel(kModelId, {}));
    // The transfer is complete and its tag matches the shortened bytes, so the failure is expected
    // to come from reading the archive, and the error is expected to name .nemo.
    EXPECT_TRUE(error.contains(".nemo")) << error.toStdString();
    EXPECT_FALSE(manager->isModelDownloaded(kModelId));
    EXPECT_FALSE(toolkit->hasParakeetModels(ParakeetVersion::tdt06bV2));
}

// Cutting 100 bytes off the converted file must make the toolkit treat the model as missing.
// Loading then fetches the checkpoint a second time and rebuilds the converted file at its
// original size.
TEST_F(ParakeetThroughTheHub, ACorruptConvertedFileIsFetchedAgainOnTheNextLoad)
{
    ASSERT_TRUE(awaitVoid(manager->downloadModel(kModelId, {})).isEmpty());
    const QString converted = toolkit->convertedPath(ParakeetVersion::tdt06bV2);
    const qint64 size = QFileInfo(converted).size();
    {
        QFile file(converted);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(size - 100));
    }
    EXPECT_FALSE(toolkit->hasParakeetModels(ParakeetVersion::tdt06bV2));
    const QString error = awaitVoid(manager->loadModel(kModelId, {}));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // One request from the first download and one from the refetch the load triggered.
    EXPECT_EQ(hubRequests().size(), 2);
    EXPECT_EQ(QFileInfo(converted).size(), size);
    EXPECT_EQ(manager->loadedModelId(), kModelId);
}

// Biasing towards a dictionary word one letter off a word the recogniser
// wrote: the 110M model is fetched for its CTC head, and the dictation's text
// is what the engine's rescoring of its own outputs gives, as the guard
// allows.
TEST_F(ParakeetThroughTheHub, VocabularyBiasingRescoresWithTheCtcModelAsTheGuardAllows)
{
    ASSERT_TRUE(awaitVoid(manager->loadModel(kModelId, {})).isEmpty());
    const std::vector<float> audio = ww::test::readWavSamples("audio/jfk.wav");
    const auto model = wp::TransducerModel::load(toolkit->convertedPath(ParakeetVersion::tdt06bV2).toStdString());
    ww::ThreadPool pool(2);
    const wp::Recognition recognition = model->recognise(audio, pool);
    // Picks the first recognised word of at least four characters and swaps its second letter for
    // 'x', or 'y' if it already is 'x'. This gives a dictionary word one edit away, so "country"
    // becomes "cxuntry".
    QString word;
    for (const QString& w : QString::fromStdString(recognition.text).split(' ', Qt::SkipEmptyParts))
        if (w.size() >= 4) {
            word = w;
            break;
        }
    ASSERT_FALSE(word.isEmpty()) << recognition.text;
    word[1] = word[1] == QLatin1Char('x') ? QLatin1Char('y') : QLatin1Char('x');

    PersonalDictionary dictionary;
    dictionary.add(PersonalDictionaryEntry::create(word));
    ASSERT_TRUE(awaitVoid(manager->setupVocabularyBiasing(dictionary)).isEmpty());
    ASSERT_TRUE(manager->isVocabularyBiasingActive());
    // Setting up biasing must fetch the CTC checkpoint exactly once.
    EXPECT_EQ(hub.requestsTo("GET", kCtcHubPath).size(), 1);

    // The same steps straight on the engine.
    const auto ctc = wp::TransducerModel::load(toolkit->convertedPath(ParakeetVersion::tdtCtc110m).toStdString());
    // Rebuilds the rescoring inputs by hand. Each CTC frame is copied into its own row of
    // rows.width log probabilities, and each recognised token keeps its id, text, times and
    // confidence.
    const wp::Frames rows = ctc->ctcLogProbabilities(audio, pool);
    wp::LogProbabilityRows logProbabilities;
    for (int r = 0; r < rows.count; ++r)
        logProbabilities.emplace_back(rows.row(r), rows.row(r) + rows.width);
    std::vector<wp::BiasingToken> tokens;
    for (const auto& t : recognition.tokens)
        tokens.push_back({t.id, t.text, t.start, t.end, t.confidence});
    wp::BiasingParameters parameters;
    // The blank is taken as the last column, so a row width of W gives blank id W - 1.
    parameters.blank = rows.width - 1;
    parameters.frameDuration = ctc->frameDuration();
    const QString text = QString::fromStdString(recognition.text).trimmed();
    const wp::BiasingResult rescored = wp::rescoreTranscript(
        text.toStdString(), tokens, logProbabilities,
        {{word.toStdString(), {}, ctc->tokenizer().encode(word.toStdString())}}, parameters, 0.5);
    // The guard's filtered text is expected only when the rescoring made at least one replacement.
    // With none, the recognised text stands unchanged.
    const QString expected = rescored.replacements > 0
                                 ? VocabularyGuard::validateRescoring(text, QString::fromStdString(rescored.text)).text
                                 : text;

    const auto live = await(manager->transcribeLive(audio, QString("en"), std::nullopt));
    ASSERT_TRUE(live.error.isEmpty()) << live.error.toStdString();
    EXPECT_EQ(*live.value, expected);
}

// The turns of a WAV file are those the manager's building rules make of the
// engine's own activities for that file (fed to it through a scripted
// diarizer).
TEST_F(ParakeetThroughTheHub, DiarizationGivesTheTurnsBuiltFromTheEnginesOwnActivities)
{
    // Runs the real diarizer through the manager. It then rebuilds the speakers straight from the
    // engine's windowed activities and feeds them to a second manager over a scripted toolkit.
    // Both managers must produce the same turns.
    const QString wav = wendle::test::testdataPath("audio/jfk.wav");
    ASSERT_TRUE(awaitVoid(manager->prepareDiarizer()).isEmpty());
    EXPECT_EQ(hub.requestsTo("GET", kDiarizerHubPath).size(), 1);
    const auto turns = await(manager->diarize(wav));
    ASSERT_TRUE(turns.error.isEmpty()) << turns.error.toStdString();

    std::vector<float> samples;
    const auto decoder = audio::MediaDecoder::open(wav);
    ASSERT_TRUE(decoder);
    decoder->read([&](const float* data, size_t count) {
        samples.insert(samples.end(), data, data + count);
        return true;
    });
    const auto model = wp::SortformerModel::load(toolkit->convertedPathOf(LiveSpeechToolkit::diarizerHubPath()).toStdString());
    ww::ThreadPool pool(2);
    // Segments are turned into speakers with the model's own frame duration, the same conversion
    // LiveDiarizer::speakersOf applies.
    const QList<DiarizedSpeaker> speakers = LiveDiarizer::speakersOf(
        wp::speakerSegments(model->activitiesInWindows(samples, pool)), model->frameDuration());
    ASSERT_FALSE(speakers.isEmpty());

    auto scripted = std::make_shared<wendle::test::ScriptedToolkit>();
    scripted->diarizer->timeline = speakers;
    ModelManagerDependencies deps;
    deps.whisper = std::make_shared<wendle::test::ScriptedWhisperBackend>();
    deps.toolkit = scripted;
    // Reads give empty values and writes are dropped, because the reference manager only prepares
    // and diarizes.
    deps.settings = SettingsAccess{[](const QString&) { return QVariant(); }, [](const QString&, const QVariant&) {}};
    ModelManager reference(std::move(deps));
    ASSERT_TRUE(awaitVoid(reference.prepareDiarizer()).isEmpty());
    const auto expected = await(reference.diarize(wav));
    ASSERT_TRUE(expected.error.isEmpty());
    ASSERT_FALSE(expected.value->isEmpty());
    EXPECT_EQ(*turns.value, *expected.value);
}

TEST(LiveDiarizerSpeakers, ComeInTimelineOrderWithTheirSpeechAndOnlyWhenTheySpeak)
{
    // Speakers are ordered by their first segment: speaker 2 starts at frame 10, speaker 3 at 40
    // and speaker 0 at 50, while silent speaker 1 is left out. Speaker 2's speech is
    // (20-10)+(35-30)=15 frames, which is 1.2 s at 0.08 s a frame.
    const std::vector<std::vector<wp::SpeakerSegment>> segments{{{50, 60}}, {}, {{10, 20}, {30, 35}}, {{40, 45}}};
    const QList<DiarizedSpeaker> speakers = LiveDiarizer::speakersOf(segments, 0.08);
    ASSERT_EQ(speakers.size(), 3);
    EXPECT_EQ(speakers[0].index, 2);
    EXPECT_EQ(speakers[1].index, 3);
    EXPECT_EQ(speakers[2].index, 0);
    EXPECT_NEAR(speakers[0].totalSpeechSeconds, 15 * 0.08, 1e-5);
    ASSERT_EQ(speakers[0].segments.size(), 2);
    EXPECT_EQ(speakers[0].segments[1].startFrame, 30);
    EXPECT_EQ(speakers[0].segments[1].endFrame, 35);
    EXPECT_FLOAT_EQ(speakers[0].segments[1].frameDuration, 0.08f);
}

// Voices beyond the model's four cannot be told apart: when all four are
// taken the log says the limit was reached, and not before.
TEST(LiveDiarizerSpeakers, LogWhenEveryOneOfTheModelsSpeakersIsTaken)
{
    WendleLog::setPath(QDir(wendle::test::scratchDir()).filePath("wendle.log"));
    // Speaker 1 has no segments here, so only three speakers are used and no limit message may
    // appear yet. The second call gives all four a segment.
    LiveDiarizer::speakersOf({{{1, 2}}, {}, {{3, 4}}, {{5, 6}}}, 0.08);
    EXPECT_FALSE(WendleLog::tail(100000).value_or(QString()).contains("all 4 speakers"));
    const auto all = LiveDiarizer::speakersOf({{{1, 2}}, {{7, 9}}, {{3, 4}}, {{5, 6}}}, 0.08);
    EXPECT_EQ(all.size(), 4);
    EXPECT_TRUE(WendleLog::tail(100000).value_or(QString()).contains("all 4 speakers"));
}

TEST_F(ParakeetThroughTheHub, EntityTagsGiveTheChecksumOnlyWhenTheyHoldOne)
{
    // A quoted 64-digit hex tag yields its checksum. A weak "W/" tag is also read, with its
    // upper-case hex lowered. A tag that isn't 64 hex digits gives an empty string.
    const std::string hex(64, 'b');
    EXPECT_EQ(wp::checksumOfEntityTag('"' + hex + '"'), hex);
    EXPECT_EQ(wp::checksumOfEntityTag("W/\"" + std::string(64, 'C') + "\""), std::string(64, 'c'));
    EXPECT_EQ(wp::checksumOfEntityTag("\"1b2c-5f3a\""), "");
    std::string oneShort = "\"";
    // A quote, 63 'b' digits and a closing quote: one digit short of a SHA-256.
    oneShort.append(63, 'b').push_back('"');
    EXPECT_EQ(wp::checksumOfEntityTag(oneShort), "");
}

}  // namespace

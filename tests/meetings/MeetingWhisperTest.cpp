// A meeting transcribed by the real Whisper engine through the model manager,
// with a generated model of the tiny.en layout fetched from a fake hub.

#include "CloudTestSupport.h"
#include "transcribe/support/WhisperSetup.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "engines/whisper/TestModel.h"
#include "meetings/MeetingPipelineService.h"
#include "support/TestSupport.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace wendle::test;

namespace {

// Turns a void task into a bool task so that run() has a value to check. The true is reached only
// after the awaited task finishes without throwing.
QCoro::Task<bool> succeeded(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return true;
}

}  // namespace

TEST(MeetingWithWhisper, TranscriptIsTheEnginesOutput)
{
    FakeHttpServer hub;
    FakeResponse model;
    model.contentType = "application/octet-stream";
    model.body = generatedTinyModel();
    // The hub answers GET on the tiny model path with one octet-stream response, which is the
    // generated model bytes.
    hub.route("GET", QString::fromLatin1(kTinyHubPath), {model});
    QVariantMap stored;
    const std::unique_ptr<ModelManaging> whisper = makeWhisperManager(
        hub.baseUrl().toString(), QDir(scratchDir()).filePath("Models/Whisper"), stored);
    ModelManaging& manager = *whisper;
    // The model must be loaded before either transcription below can run.
    const auto loaded = run(succeeded(manager.loadModel(QStringLiteral("whisper-tiny.en"), {})));
    ASSERT_TRUE(loaded.value) << "the model loads from the fake hub";

    // What the manager itself makes of the whole recording.
    const QString audio = testdataPath("audio/jfk.wav");
    // Builds the expected transcript straight from the manager, separately from the pipeline, so
    // the test compares the pipeline's file against the engine's own output.
    const auto direct = run(manager.transcribeFile(wendle::whisper::test::readWavSamples("audio/jfk.wav"), QStringLiteral("en"),
                                                   std::nullopt, 0.0));
    ASSERT_TRUE(direct.value);
    QStringList texts;
    for (const FileTranscriptionSegment& segment : *direct.value)
        texts.append(segment.text);
    // Segments are joined with single spaces, so segments "And so" and "my fellow" give "And so my
    // fellow".
    const QString expected = texts.join(QLatin1Char(' '));

    DefaultsStore store(QDir(scratchDir()).filePath("defaults.sqlite3"));
    // The store goes to AppState with meeting auto-summarize turned off, so the run covers
    // transcription without summarization.
    store.setBool("isMeetingAutoSummarizeEnabled", false);
    AppState::Options options;
    options.store = &store;
    options.documentsDirectory = QDir(scratchDir()).filePath("Documents");
    options.personalDictionaryPath = QDir(scratchDir()).filePath("dictionary.json");
    AppState state(std::move(options));
    MeetingEntry meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = QStringLiteral("Speech");
    meeting.date = QDateTime::currentDateTimeUtc();
    meeting.duration = 11;
    meeting.language = QStringLiteral("en");
    // The recording is copied into the meeting's own folder, and the record points at that copy.
    const QString copy = QDir(AppState::meetingFolder(meeting.id)).filePath("audio.wav");
    ASSERT_TRUE(QFile::copy(audio, copy));
    meeting.audioFilePath = QUrl::fromLocalFile(copy);
    // The record must be in the state before the service is pointed at it and started.
    state.modifyMeetings([&meeting](QList<MeetingEntry>& list) { list.append(meeting); });

    MeetingPipelineDependencies pipelineDeps;
    pipelineDeps.models = whisper.get();
    MeetingPipelineService service(std::move(pipelineDeps));
    service.setAppState(&state);
    service.processAfterRecording(meeting.id);
    // Processing runs in the background. This polls for up to 120 seconds until the pipeline
    // stops.
    ASSERT_TRUE(waitUntil([&] { return !service.isPipelineRunning(); }, std::chrono::seconds(120)));

    const MeetingEntry done = *state.meeting(meeting.id);
    // If the engine heard only whitespace, the pipeline is expected to fail instead of writing a
    // transcript.
    if (expected.trimmed().isEmpty()) {
        EXPECT_TRUE(done.status.isFailed()) << "a model that hears nothing leaves no transcript";
        return;
    }
    ASSERT_TRUE(done.status.isCompleted());
    QFile transcript(QDir(AppState::meetingFolder(meeting.id)).filePath("transcript.txt"));
    ASSERT_TRUE(transcript.open(QIODevice::ReadOnly));
    // The file must equal the space-joined direct output exactly.
    EXPECT_EQ(QString::fromUtf8(transcript.readAll()), expected);
}

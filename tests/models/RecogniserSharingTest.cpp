/*
 * Tests how file chunks and live dictation share one loaded recogniser through the manager. A Gate
 * on the scripted Whisper model holds each call once it reaches the engine, and each clip's
 * first-sample label, read back through callLabels(), shows the order the engine heard requests
 * in. Dictation waits for every running chunk, and chunks started after a waiting dictation wait
 * for it. A waiting chunk fails when the model is unloaded, and a chunk that waits past
 * timing.chunkDeadline gives up with a busy error. The remaining tests check segment placement on
 * the recording's time line, the retry without prompt tokens, silent chunks on a cloud model, and
 * chunks with nothing loaded.
 */
#include "models/support/ManagerFixture.h"

#include "transcribe/records/FileTranscriptionEntry.h"

using namespace wendle::test;

namespace {

// Clips are labelled by their first sample so the order in which the engine
// heard them can be read back.
AudioSamples clip(float label) { return speechLike(16000, label); }

// Helpers that start a chunk or a dictation without waiting. Each returns the shared outcome,
// which a test polls until it is finished.
class RecogniserSharing : public ManagerFixture {
protected:
    std::shared_ptr<TaskOutcome<QList<FileTranscriptionSegment>>> startChunk(float label, double start = 0.0)
    {
        // A chunk with no language and no prompt tokens, with its segments placed from `start`
        // seconds.
        return start_(manager().transcribeFile(clip(label), std::nullopt, std::nullopt, start));
    }
    std::shared_ptr<TaskOutcome<QString>> startLive(float label)
    {
        return start_(manager().transcribeLive(clip(label), std::nullopt, std::nullopt));
    }
    template <typename T>
    static std::shared_ptr<TaskOutcome<T>> start_(QCoro::Task<T> task) { return start(std::move(task)); }
};

// The first chunk is held at the gate. A dictation then waits for it, and a chunk started after
// the dictation waits for the dictation. When the gate opens the engine hears 0.1, 0.2 and 0.3 in
// that order.
TEST_F(RecogniserSharing, DictationWaitsForARunningChunkAndNewChunksWaitForTheDictation)
{
    auto model = loadWhisper();
    auto gate = std::make_shared<Gate>();
    model->gate = gate;

    auto chunk = startChunk(0.1f);
    // Waits until the first chunk has actually reached the engine, so the later requests queue
    // behind a running call instead of racing it.
    ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }));
    EXPECT_TRUE(manager().isFileTranscribing());

    auto live = startLive(0.2f);
    EXPECT_TRUE(manager().liveDictationWaiting());
    auto lateChunk = startChunk(0.3f);
    // Neither the dictation nor the late chunk reaches the engine while the
    // first chunk holds it.
    EXPECT_EQ(model->callLabels().size(), 1);

    gate->open();
    ASSERT_TRUE(waitUntil([&] { return chunk->finished && live->finished && lateChunk->finished; }));
    EXPECT_TRUE(chunk->error.isEmpty() && live->error.isEmpty() && lateChunk->error.isEmpty())
        << lateChunk->error.toStdString();
    EXPECT_EQ(model->callLabels(), (QStringList{"0.1", "0.2", "0.3"}));
    EXPECT_FALSE(manager().isFileTranscribing());
    EXPECT_FALSE(manager().liveDictationWaiting());
}

// Two chunks run together and a third is held on a second gate while the first two are released.
// The dictation must still wait for the third, so the first chunk to finish is not enough.
TEST_F(RecogniserSharing, DictationWaitsForEveryRunningChunkNotJustTheFirstToFinish)
{
    auto model = loadWhisper();
    auto gate = std::make_shared<Gate>();
    model->gate = gate;
    auto first = startChunk(0.1f);
    ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }));
    auto second = startChunk(0.2f);
    ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 2; }));

    // Let one chunk finish while the other still recognises: swap the gate so
    // the second call stays held.
    auto held = std::make_shared<Gate>();
    model->gate = held;
    auto third = startChunk(0.3f);
    ASSERT_TRUE(waitUntil([&] { return held->arrivals() == 1; }));
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return first->finished && second->finished; }));
    EXPECT_TRUE(manager().isFileTranscribing());  // the third still runs

    auto live = startLive(0.4f);
    EXPECT_FALSE(live->finished);
    // Only the three chunks have reached the engine; the dictation is still waiting.
    EXPECT_EQ(model->callLabels().size(), 3);
    held->open();
    ASSERT_TRUE(waitUntil([&] { return live->finished && third->finished; }));
    EXPECT_EQ(model->callLabels(), (QStringList{"0.1", "0.2", "0.3", "0.4"}));
}

TEST_F(RecogniserSharing, AWaitingChunkFailsWhenTheModelIsUnloaded)
{
    auto model = loadWhisper();
    auto gate = std::make_shared<Gate>();
    model->gate = gate;
    auto live = startLive(0.2f);
    ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }));
    // A chunk started now waits for the dictation; once the model is unloaded
    // it has nothing to wait for.
    auto chunk = startChunk(0.1f);
    EXPECT_FALSE(chunk->finished);
    manager().unloadModel();
    ASSERT_TRUE(waitUntil([&] { return chunk->finished; }));
    // The waiting chunk ends with the same error as a chunk started with no model loaded.
    EXPECT_EQ(chunk->error, "No model is currently loaded");
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return live->finished; }));
    EXPECT_TRUE(live->error.isEmpty());  // the dictation finished on its own reference
}

// With a 30 ms deadline, a chunk stuck behind a held dictation gives up with the busy message and
// never reaches the engine, which hears only the dictation's 0.2.
TEST_F(RecogniserSharing, AChunkGivesUpWithABusyErrorWhenDictationKeepsTheRecogniser)
{
    timing.chunkDeadline = std::chrono::milliseconds(30);
    // The manager is rebuilt after timing changes so it is created with the shorter deadline.
    rebuildManager();
    auto model = loadWhisper();
    auto gate = std::make_shared<Gate>();
    model->gate = gate;
    auto live = startLive(0.2f);
    ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }));
    auto chunk = startChunk(0.1f);
    ASSERT_TRUE(waitUntil([&] { return chunk->finished; }));
    EXPECT_EQ(chunk->error, "The speech recogniser is busy with a dictation — try again in a moment");
    EXPECT_FALSE(manager().isFileTranscribing());
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return live->finished; }));
    EXPECT_EQ(model->callLabels(), QStringList{"0.2"});
}

// Segment times are shifted by the chunk's start, so 1.5–3.25 in a chunk at 120 s becomes
// 121.5–123.25. The [BLANK_AUDIO] segment is dropped, leading spaces are trimmed, the
// <|endoftext|> marker is removed, and each segment gets its own id and no speaker.
TEST_F(RecogniserSharing, SegmentsLandOnTheRecordingsTimeLineAndEmptyOnesAreDropped)
{
    loadWhisper("whisper-small.en", [](const AudioSamples&, const WhisperDecoding&) {
        WhisperResult result;
        result.segments = {{" First part.", 1.5, 3.25, 0.1, -0.2},
                           {"[BLANK_AUDIO]", 3.25, 4.0, 0.9, -1.0},
                           {" <|endoftext|>Second.", 4.0, 5.0, 0.1, -0.2}};
        return QList<WhisperResult>{result};
    });
    const auto outcome = finish(manager().transcribeFile(clip(0.1f), std::nullopt, std::nullopt, 120.0));
    ASSERT_TRUE(outcome.value);
    const QList<FileTranscriptionSegment>& segments = *outcome.value;
    ASSERT_EQ(segments.size(), 2);
    EXPECT_DOUBLE_EQ(segments[0].startTime, 121.5);
    EXPECT_DOUBLE_EQ(segments[0].endTime, 123.25);
    EXPECT_EQ(segments[0].text, "First part.");
    EXPECT_EQ(segments[0].originalText, "First part.");
    EXPECT_FALSE(segments[0].speakerId);
    EXPECT_EQ(segments[1].text, "Second.");
    EXPECT_NE(segments[0].id, segments[1].id);
}

// Each case scripts the first decode and the retry. In these cases the first pass is retried, with
// the prompt tokens dropped, when it is empty or holds a [BLANK_AUDIO] segment. The result with
// more segments is kept, so case two ends with the retry's three. Every retry logs one
// transcription_empty event, whose retry_succeeded says whether the retry gave text.
TEST_F(RecogniserSharing, ChunkRetryWithoutPromptTokensKeepsTheLongerResult)
{
    struct Case {
        QStringList first;
        QStringList retry;
        int expectedSegments;
        bool retrySucceeded;
    } cases[] = {
        {{}, {" Now it speaks."}, 1, true},
        {{" a", "[BLANK_AUDIO]", " b"}, {" a", " b", " c"}, 3, true},
        {{" longer text"}, {}, 1, false},  // not retried: first pass fine
        {{}, {}, 0, false},
    };
    for (const Case& c : cases) {
        analytics.events.clear();
        // Counts decodes, so the first one returns c.first and every later one returns c.retry.
        int pass = 0;
        auto model = loadWhisper("whisper-small.en", [&](const AudioSamples&, const WhisperDecoding&) {
            return resultOf(pass++ == 0 ? c.first : c.retry);
        });
        const auto outcome = finish(manager().transcribeFile(clip(0.1f), QString("en"), PromptTokens{7}, 0.0));
        ASSERT_TRUE(outcome.value) << outcome.error.toStdString();
        EXPECT_EQ(outcome.value->size(), c.expectedSegments);
        const bool retried = model->decodings().size() == 2;
        const auto events = analytics.named("transcription_empty");
        EXPECT_EQ(events.size(), retried ? 1 : 0);
        if (retried) {
            EXPECT_EQ(events[0].value("retry_succeeded").toBool(), c.retrySucceeded);
        }
    }
}

// On a cloud model, a near-silent chunk (every sample 0.001) returns no segments and never calls
// the provider. A one-second spoken chunk at 3 s gives one segment from 3.0 to 4.0. A
// whitespace-only reply gives no segments.
TEST_F(RecogniserSharing, SilentChunksAcquireNothingOnTheCloudPathAndReturnNoSegments)
{
    loadCloud("deepgram-nova-3", CloudTranscriptionProvider::deepgram);
    cloud->reply = "hello";
    const auto silent = finish(manager().transcribeFile(AudioSamples(16000, 0.001f), std::nullopt, std::nullopt, 3.0));
    ASSERT_TRUE(silent.value);
    EXPECT_TRUE(silent.value->isEmpty());
    EXPECT_TRUE(cloud->calls.isEmpty());

    const auto spoken = finish(manager().transcribeFile(clip(0.1f), std::nullopt, std::nullopt, 3.0));
    ASSERT_TRUE(spoken.value);
    ASSERT_EQ(spoken.value->size(), 1);
    EXPECT_DOUBLE_EQ(spoken.value->first().startTime, 3.0);
    EXPECT_DOUBLE_EQ(spoken.value->first().endTime, 4.0);
    EXPECT_FALSE(manager().isFileTranscribing());

    cloud->reply = "  \n";
    const auto blank = finish(manager().transcribeFile(clip(0.1f), std::nullopt, std::nullopt, 3.0));
    ASSERT_TRUE(blank.value);
    EXPECT_TRUE(blank.value->isEmpty());
}

TEST_F(RecogniserSharing, ChunksWithNothingLoadedFailAtOnce)
{
    const auto outcome = finish(manager().transcribeFile(clip(0.1f), std::nullopt, std::nullopt, 0.0));
    EXPECT_EQ(outcome.error, "No model is currently loaded");
}

}  // namespace

// The pipeline over the real audio loader on media made with ffmpeg and a
// recogniser that answers from a script.
#include "base/WendleLog.h"
#include "dictation/AudioFileLoader.h"
#include "support/TestSupport.h"
#include "transcribe/TranscriptionPipeline.h"
#include "transcribe/support/Await.h"
#include "transcribe/support/MediaFiles.h"
#include "transcribe/support/ScriptedRecogniser.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

namespace TP = TranscriptionPipeline;
using wendle::test::runToEnd;

namespace {

FileTranscriptionSegment seg(const QString& text, double start = 0, double end = 1)
{
    return {QUuid::createUuid(), start, end, text, text, std::nullopt};
}

QStringList textsOf(const QList<FileTranscriptionSegment>& segments)
{
    QStringList texts;
    for (const auto& s : segments)
        texts.append(s.text);
    return texts;
}

struct Report {
    FileTranscriptionStatus status;
    std::optional<QList<FileTranscriptionSegment>> segments;
    std::optional<qint64> completed;
};

class Pipeline : public ::testing::Test {
protected:
    FileTranscriptionEntry localEntry(const QString& path, const QString& language = QStringLiteral("en"))
    {
        FileTranscriptionEntry e;
        e.id = QUuid::createUuid();
        e.fileName = QFileInfo(path).fileName();
        e.filePath = QUrl::fromLocalFile(path);
        e.dateAdded = QDateTime::currentDateTimeUtc();
        e.status = FileTranscriptionStatus{FileTranscriptionStatus::Queued{}};
        e.language = language;
        e.source = MediaSource{MediaSource::LocalFile{path}};
        return e;
    }

    TP::Services services()
    {
        TP::Services s;
        s.models = &recogniser;
        s.analytics = [this](const QString& event, const QVariantMap& properties) { events.append({event, properties}); };
        s.grammar.library = [](const QString& text) { return text.toUpper(); };
        return s;
    }

    TP::RunControl control()
    {
        TP::RunControl c;
        c.isCancelled = [this] { return cancelAfterCalls && recogniser.calls.size() >= *cancelAfterCalls; };
        c.onProgress = [this](const FileTranscriptionStatus& status, const std::optional<QList<FileTranscriptionSegment>>& segments,
                              std::optional<qint64> completed) { reports.append({status, segments, completed}); };
        return c;
    }

    wendle::test::Outcome<TP::Result> run(const FileTranscriptionEntry& entry, PersonalDictionary dictionary = {})
    {
        return runToEnd(TP::process(entry, std::nullopt, dictionary, control(), services()));
    }

    static const QString& longWav()
    {
        static const QString path = wendle::test::makeSpeechMedia(QStringLiteral("long.wav"), 5);
        return path;
    }

    wendle::test::ScriptedRecogniser recogniser;
    QList<Report> reports;
    QList<std::pair<QString, QVariantMap>> events;
    std::optional<qsizetype> cancelAfterCalls;
};

}  // namespace

// Each case seeds the existing segments at 0 to 1 s and the added ones at 5 to 7 s. The expected
// lists show that matching ignores letter case and words made only of punctuation, and that the
// longest repeated run of words is dropped. For example, "a b a b" followed by "a b a b c" leaves
// only "c".
TEST(PipelineStitching, DropsTheWordsTheChunkOverlapRepeated)
{
    const struct {
        const char* name;
        QStringList existing;
        QStringList added;
        QStringList expected;
    } cases[] = {
        {"two-word overlap", {"we went to the park."}, {"The park. It was sunny", "Later"}, {"we went to the park.", "It was sunny", "Later"}},
        {"whole first segment repeated", {"one two three"}, {"two three", "four"}, {"one two three", "four"}},
        {"nothing shared", {"one two three"}, {"four five"}, {"one two three", "four five"}},
        {"punctuation only words are not counted", {"see you soon"}, {"soon — ok then"}, {"see you soon", "— ok then"}},
        {"longest match wins", {"a b a b"}, {"a b a b c"}, {"a b a b", "c"}},
        {"empty lists join", {}, {"x"}, {"x"}},
        {"only punctuation in the tail", {"... !"}, {"hello"}, {"... !", "hello"}},
    };
    for (const auto& c : cases) {
        QList<FileTranscriptionSegment> existing, added;
        for (const QString& t : c.existing)
            existing.append(seg(t));
        for (const QString& t : c.added)
            added.append(seg(t, 5, 7));
        const auto stitched = TP::stitchSegments(existing, added);
        EXPECT_EQ(textsOf(stitched), c.expected) << c.name;
    }
    // A shortened segment is a new one with the old times and matching texts.
    const auto stitched = TP::stitchSegments({seg(QStringLiteral("to the park."))}, {seg(QStringLiteral("the park. Sun"), 5, 7)});
    // "to the park." then "the park. Sun" share "the park.", so the added segment is cut to "Sun"
    // but keeps its own 5 to 7 s times.
    ASSERT_EQ(stitched.size(), 2);
    EXPECT_EQ(stitched[1].originalText, QStringLiteral("Sun"));
    EXPECT_EQ(stitched[1].startTime, 5);
    EXPECT_EQ(stitched[1].endTime, 7);
}

// The plan comes from the loader itself, so the expectations follow whatever chunking it chooses
// for the shared long file.
TEST_F(Pipeline, RecognisesEveryChunkInOrderAndReportsEach)
{
    const auto plan = std::get<std::vector<AudioFileLoader::ChunkBoundary>>(AudioFileLoader::computeChunkBoundaries(longWav()));
    // At least two chunks are required so that call order and the progress fractions are checked
    // over more than one step.
    ASSERT_GE(plan.size(), 2u);
    FileTranscriptionEntry entry = localEntry(longWav());
    entry.grammarCorrectionEnabled = true;
    const auto outcome = run(entry);
    ASSERT_TRUE(outcome.value) << outcome.errorText().toStdString();
    const TP::Result& result = *outcome.value;
    EXPECT_EQ(result.chunkCount, qint64(plan.size()));
    ASSERT_EQ(recogniser.calls.size(), qsizetype(plan.size()));
    ASSERT_EQ(reports.size(), qsizetype(plan.size()));
    for (size_t i = 0; i < plan.size(); ++i) {
        EXPECT_DOUBLE_EQ(recogniser.calls[i].chunkStartTime, plan[i].startTime);
        // Calls carry 16 kHz samples, so samples divided by 16000 is seconds. A chunk from 0 to
        // 30.5 s would carry 488000 samples and must span start to overlapEnd within 0.01 s.
        EXPECT_NEAR(double(recogniser.calls[i].samples) / 16000.0, plan[i].overlapEnd - plan[i].startTime, 0.01);
        EXPECT_EQ(recogniser.calls[i].language, QStringLiteral("en"));
        const Report& report = reports[qsizetype(i)];
        // Progress is the finished fraction of chunks: with 3 chunks the reports read 1/3, 2/3 and
        // 1.
        EXPECT_EQ(report.status, (FileTranscriptionStatus{FileTranscriptionStatus::Processing{double(i + 1) / double(plan.size())}}));
        EXPECT_EQ(report.completed, qint64(i + 1));
        ASSERT_TRUE(report.segments);
        // The segment list in each report grows by one per chunk, so each scripted chunk adds
        // exactly one segment on this run.
        EXPECT_EQ(report.segments->size(), qsizetype(i + 1));
    }
    // Grammar ran (the scripted checker upper-cases) and left the recogniser's text alone.
    EXPECT_EQ(result.segments.first().text, QStringLiteral("WORDS AT 0"));
    EXPECT_EQ(result.segments.first().originalText, QStringLiteral("words at 0"));
    EXPECT_FALSE(result.audioFilePath);
    EXPECT_FALSE(result.analysis);
    // The started event must carry the chunk count and "local_file" as the source type for this
    // entry.
    const auto started = std::find_if(events.cbegin(), events.cend(), [](const auto& e) { return e.first == "media_transcription_started"; });
    ASSERT_NE(started, events.cend());
    EXPECT_EQ(started->second.value("chunk_count").toLongLong(), qint64(plan.size()));
    EXPECT_EQ(started->second.value("source_type").toString(), QStringLiteral("local_file"));
}

TEST_F(Pipeline, ResumesAfterTheChunksAnEarlierRunFinished)
{
    const auto plan = std::get<std::vector<AudioFileLoader::ChunkBoundary>>(AudioFileLoader::computeChunkBoundaries(longWav()));
    FileTranscriptionEntry entry = localEntry(longWav());
    // One finished chunk plus one stored segment should make the pipeline skip the first chunk and
    // seed its output with that segment.
    entry.completedChunks = 1;
    entry.segments = {seg(QStringLiteral("kept from before"))};
    const auto outcome = run(entry);
    ASSERT_TRUE(outcome.value) << outcome.errorText().toStdString();
    // The recogniser is called once per remaining chunk, beginning at the second chunk's start
    // time.
    ASSERT_EQ(recogniser.calls.size(), qsizetype(plan.size() - 1));
    EXPECT_DOUBLE_EQ(recogniser.calls.first().chunkStartTime, plan[1].startTime);
    EXPECT_EQ(outcome.value->segments.first().text, QStringLiteral("kept from before"));
    // The seeded segment plus one segment per remaining chunk adds up to the plan size.
    EXPECT_EQ(outcome.value->segments.size(), qsizetype(plan.size()));
    QFile log(WendleLog::path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("TranscriptionPipeline: resuming from chunk 1 with 1 seeded segments"));

    // A completed count without stored segments starts over.
    recogniser.calls.clear();
    // completedChunks stays at 1 while the segments are emptied, and the pipeline must then
    // recognise every chunk again.
    entry.segments.clear();
    ASSERT_TRUE(run(entry).value);
    EXPECT_EQ(recogniser.calls.size(), qsizetype(plan.size()));
}

TEST_F(Pipeline, StopsBeforeTheNextChunkOnceCancelled)
{
    // isCancelled turns true once the recogniser has been called this many times, so the first
    // chunk runs and the second never starts.
    cancelAfterCalls = 1;
    const auto outcome = run(localEntry(longWav()));
    ASSERT_TRUE(outcome.error);
    // Cancellation arrives as a CancelledError held in the outcome, not as a value.
    EXPECT_THROW(std::rethrow_exception(outcome.error), TP::CancelledError);
    EXPECT_EQ(recogniser.calls.size(), 1);
}

TEST_F(Pipeline, RefusesAudioItCannotRead)
{
    const QString text = wendle::test::writeFile(QStringLiteral("notes.txt"), "just some words\n");
    const QString empty = wendle::test::writeFile(QStringLiteral("empty.wav"), QByteArray());
    // The source still names the text file, but with no file URL this entry must fail as not
    // found.
    FileTranscriptionEntry noPath = localEntry(text);
    noPath.filePath.reset();
    // The first three cases share the not-found message. The last two take their expected text
    // from the loader's own fileDuration error, so they follow its wording.
    const struct {
        const char* name;
        FileTranscriptionEntry entry;
        QString error;
    } cases[] = {
        {"missing file", localEntry(QDir(wendle::test::scratchDir()).filePath("gone.wav")), QStringLiteral("Audio file not found on disk.")},
        {"no path", noPath, QStringLiteral("Audio file not found on disk.")},
        {"a folder", localEntry(wendle::test::scratchDir()), QStringLiteral("Audio file not found on disk.")},
        {"text file", localEntry(text), std::get<AudioFileLoader::Error>(AudioFileLoader::fileDuration(text)).userText()},
        {"zero-length file", localEntry(empty), std::get<AudioFileLoader::Error>(AudioFileLoader::fileDuration(empty)).userText()},
    };
    for (const auto& c : cases) {
        const auto outcome = run(c.entry);
        EXPECT_FALSE(outcome.value) << c.name;
        EXPECT_EQ(outcome.errorText(), c.error) << c.name;
    }
    // Every case must fail before any audio reaches the recogniser.
    EXPECT_TRUE(recogniser.calls.isEmpty());
}

TEST_F(Pipeline, LanguageAndCleanUpFollowTheEntry)
{
    const QString clip = wendle::test::makeSpeechMedia(QStringLiteral("clip.mp3"), 1, {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")});
    PersonalDictionary dictionary;
    PersonalDictionaryEntry word;
    word.id = QUuid::createUuid();
    word.word = QStringLiteral("Wordsmith");
    // The recogniser returns "words at 0", so the alias "words" should be replaced with
    // "Wordsmith" in the cleaned text.
    word.aliases = QStringList{QStringLiteral("words")};
    dictionary.entries.append(word);
    // These prompt tokens must be passed through unchanged on every recogniser call.
    recogniser.tokens = PromptTokens{7, 8};

    FileTranscriptionEntry automatic = localEntry(clip, QStringLiteral("auto"));
    automatic.grammarCorrectionEnabled = true;  // no language, so no grammar pass
    const auto outcome = run(automatic, dictionary);
    ASSERT_TRUE(outcome.value) << outcome.errorText().toStdString();
    ASSERT_EQ(recogniser.calls.size(), 1);
    // Language "auto" reaches the recogniser as no language at all.
    EXPECT_FALSE(recogniser.calls[0].language);
    EXPECT_EQ(recogniser.calls[0].promptTokens, (PromptTokens{7, 8}));
    EXPECT_EQ(outcome.value->segments.first().originalText, QStringLiteral("words at 0"));
    // Text that is not all upper case shows that the grammar pass was skipped.
    EXPECT_NE(outcome.value->segments.first().text, outcome.value->segments.first().text.toUpper());
    EXPECT_TRUE(outcome.value->segments.first().text.contains(QStringLiteral("Wordsmith")))
        << outcome.value->segments.first().text.toStdString();
}

TEST_F(Pipeline, TimesTheRecogniserCannotGiveBecomeTheChunkStart)
{
    // Every segment must still have finite times, and the last one must start at its chunk's start
    // time.
    recogniser.unreadableTimes = true;
    const auto outcome = run(localEntry(longWav()));
    ASSERT_TRUE(outcome.value) << outcome.errorText().toStdString();
    for (const FileTranscriptionSegment& segment : outcome.value->segments) {
        EXPECT_TRUE(std::isfinite(segment.startTime));
        EXPECT_TRUE(std::isfinite(segment.endTime));
    }
    EXPECT_EQ(outcome.value->segments.last().startTime, recogniser.calls.last().chunkStartTime);
}

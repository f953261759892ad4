// The transcription stage: the recording cut at silences, each chunk
// recognised and corrected, the chunk texts stitched into one transcript.

#include "meetings/MeetingPipelineService.h"
#include "base/AtomicFile.h"

#include "app/AppState.h"
#include "base/WendleLog.h"
#include "base/records/JsonValues.h"
#include "dictation/AudioFileLoader.h"
#include "meetings/MeetingPipelineErrors.h"
#include "meetings/MeetingPipelineRun.h"
#include "models/ModelManaging.h"
#include "models/ModelError.h"
#include "textproc/DictionaryCorrector.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <stdexcept>

namespace {


// An AudioFileLoader failure as an exception of the stage.
class AudioLoadError : public std::runtime_error {
public:
    // Keeps the loader error's user text as what(), so the stage's catch-all receives it like any
    // other exception.
    explicit AudioLoadError(const AudioFileLoader::Error& error) : std::runtime_error(error.userText().toStdString()) {}
};

// Unwraps a loader Result: the error alternative is thrown as AudioLoadError, otherwise the value
// is moved out. This lets the stage read loader results as plain values inside its single try
// block.
template <typename T>
T valueOrThrow(AudioFileLoader::Result<T> result)
{
    if (auto* error = std::get_if<AudioFileLoader::Error>(&result))
        throw AudioLoadError(*error);
    return std::move(std::get<T>(result));
}

// Both results of the background planning step. The boundaries stay wrapped in the loader's Result
// so they are unwrapped, and any error thrown, on the coroutine after its cancellation check, not
// on the worker thread.
struct ChunkPlan {
    AudioFileLoader::Result<std::vector<AudioFileLoader::ChunkBoundary>> boundaries;
    DictionaryCorrector::PreparedDictionary prepared;
};

// Takes its arguments by value and the lambda captures copies, so the pool thread never refers to
// the caller's coroutine frame.
QFuture<ChunkPlan> planOffThread(QString audioPath, PersonalDictionary dictionary)
{
    return QtConcurrent::run([audioPath, dictionary] {
        return ChunkPlan{AudioFileLoader::computeChunkBoundaries(audioPath),
                         DictionaryCorrector::PreparedDictionary::prepare(dictionary)};
    });
}

// Loads one chunk's samples on a pool thread; like planOffThread it captures copies of the path
// and boundary.
QFuture<AudioFileLoader::Result<AudioFileLoader::AudioChunk>> loadChunkOffThread(QString audioPath,
                                                                                 AudioFileLoader::ChunkBoundary boundary)
{
    return QtConcurrent::run([audioPath, boundary] { return AudioFileLoader::loadChunk(audioPath, boundary); });
}

// Turns writeFileAtomically's optional failure text into an exception that names the file, e.g.
// "Couldn't write transcript.txt: <reason>".
void writeAtomically(const QString& path, const QByteArray& bytes)
{
    if (const std::optional<QString> failure = writeFileAtomically(path, bytes))
        throw std::runtime_error(("Couldn't write " + QFileInfo(path).fileName() + ": " + *failure).toStdString());
}

// Splits on single spaces only and skips empty parts, so "a  b" counts 2; tabs and newlines do not
// separate words.
int wordCount(const QString& text)
{
    return int(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

}  // namespace

// Joins the segment texts with single spaces and runs the dictionary correction once over the
// joined chunk text; an empty segment list corrects an empty string.
QString correctedText(const QList<FileTranscriptionSegment>& segments,
                      const DictionaryCorrector::PreparedDictionary& prepared)
{
    QStringList texts;
    for (const FileTranscriptionSegment& segment : segments)
        texts.append(segment.text);
    return DictionaryCorrector::correct(texts.join(QLatin1Char(' ')), prepared);
}

// Appends next to existing while dropping the longest run of words that ends existing and starts
// next, compared case-insensitively. Example: "we met on Monday" + "on monday we agreed": length 2
// matches ("on Monday"/"on monday"), lengths 1, 3 and 4 do not, giving "we met on Monday we
// agreed".
QString MeetingPipelineService::stitchOverlappingText(const QString& existing, const QString& next)
{
    const QStringList existingWords = existing.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList newWords = next.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The cap of 10 and both word counts bound the overlap, which keeps the index arithmetic below
    // inside both lists.
    const qsizetype limit = std::min<qsizetype>({10, existingWords.size(), newWords.size()});
    qsizetype overlap = 0;
    // Every length up to the limit is tried and the last match is kept, so the longest overlap
    // wins, not the first.
    for (qsizetype length = 1; length <= limit; ++length) {
        bool matches = true;
        for (qsizetype k = 0; k < length && matches; ++k) {
            matches = existingWords.at(existingWords.size() - length + k).toLower() == newWords.at(k).toLower();
        }
        if (matches)
            overlap = length;
    }
    if (overlap == 0)
        return existing + QLatin1Char(' ') + next;
    // The remaining words of next are rejoined with single spaces; if next was all overlap,
    // existing comes back unchanged.
    const QString rest = newWords.mid(overlap).join(QLatin1Char(' '));
    return rest.isEmpty() ? existing : existing + QLatin1Char(' ') + rest;
}

QCoro::Task<void> MeetingPipelineService::runTranscribeStage(QUuid meetingId, bool resumed, std::shared_ptr<Run> run)
{
    AppState& state = *m_appState;
    const QString idText = wendle::json::uuidText(meetingId);
    const QString folder = AppState::meetingFolder(meetingId);

    // Stale results of an earlier run would describe other audio.
    if (const auto meeting = state.meeting(meetingId); meeting && meeting->diarizedTranscriptFilePath)
        QFile::remove(meeting->diarizedTranscriptFilePath->toLocalFile());
    updateMeeting(meetingId, [](MeetingEntry& entry) {
        entry.diarizedTranscriptFilePath.reset();
        entry.speakerCount.reset();
    });
    // The timestamped file is written later only when at least one chunk has text, so removing it
    // here keeps an old one from surviving such a run.
    QFile::remove(QDir(folder).filePath(QStringLiteral("timestamped.json")));

    // Re-read after the update above; a meeting missing from state ends the stage with only a log
    // line.
    const std::optional<MeetingEntry> meeting = state.meeting(meetingId);
    if (!meeting) {
        WendleLog::log(kMeetingPipelineLog + QStringLiteral("Meeting ") + idText + QStringLiteral(" not found — aborting"));
        co_return;
    }
    // A "/dev/null" audio location marks a meeting with no recording; it is marked Failed with the
    // audio-missing error before any work starts.
    if (meeting->audioFilePath.path() == QLatin1String("/dev/null")) {
        WendleLog::log(kMeetingPipelineLog + QStringLiteral("Meeting ") + idText
                       + QStringLiteral(" has no audio (recovered from disk) — aborting"));
        const UserFacingError missing = MeetingPipelineErrors::audioMissing();
        checkpointMeeting(meetingId, [&missing](MeetingEntry& entry) {
            entry.status.value = MeetingStatus::Failed{missing.message};
            entry.failureUserError = missing.toJson();
        });
        co_return;
    }
    const QString audioPath = meeting->audioFilePath.toLocalFile();
    const QString language = meeting->language;
    // "auto" passes no language to the recogniser.
    const std::optional<QString> recogniserLanguage =
        language == QLatin1String("auto") ? std::nullopt : std::optional<QString>(language);
    ModelManaging* const manager = models();
    // A missing model manager is not an error yet; it only throws once a chunk reaches
    // recognition, so zero chunks fall through to the no-speech failure.
    const std::optional<PromptTokens> tokens =
        manager ? manager->tokenizeDictionary(state.personalDictionary()) : std::nullopt;
    const PersonalDictionary dictionary = state.personalDictionary();

    // Declared outside the try because the completion telemetry after it reads both values.
    QString running;
    qsizetype chunkCount = 0;
    try {
        QFuture<ChunkPlan> planning = planOffThread(audioPath, dictionary);
        ChunkPlan plan = co_await planning;
        // A cancelled run returns here without touching the status; the catch below behaves the
        // same way for cancellations thrown inside the loop.
        if (run->cancelled())
            co_return;
        const std::vector<AudioFileLoader::ChunkBoundary> boundaries = valueOrThrow(std::move(plan.boundaries));
        chunkCount = qsizetype(boundaries.size());
        const qint64 total = chunkCount;
        // Reports 0 of total before the first chunk so progress shows as soon as the chunk count
        // is known.
        updateMeeting(meetingId, [total](MeetingEntry& entry) {
            entry.status.value = MeetingStatus::Processing{ProcessingStep{ProcessingStep::Transcribing{0, total}}};
        });
        capture(QStringLiteral("meeting_transcription_started"),
                {{QStringLiteral("meeting_id"), idText},
                 {QStringLiteral("chunk_count"), int(chunkCount)},
                 {QStringLiteral("model"), loadedModelName()},
                 {QStringLiteral("language"), language},
                 {QStringLiteral("resumed"), resumed}});

        QList<TimestampedChunk> timestamped;
        for (qsizetype i = 0; i < chunkCount; ++i) {
            // Cancellation is checked before loading, after loading and after recognition, each
            // time by throwing into the catch-all.
            if (run->cancelled())
                throw TaskCancelledError();
            const AudioFileLoader::ChunkBoundary boundary = boundaries.at(std::size_t(i));
            QFuture<AudioFileLoader::Result<AudioFileLoader::AudioChunk>> loading = loadChunkOffThread(audioPath, boundary);
            auto loaded = co_await loading;
            if (run->cancelled())
                throw TaskCancelledError();
            AudioFileLoader::AudioChunk chunk = valueOrThrow(std::move(loaded));
            if (!manager)
                throw ModelError(ModelError::Kind::noModelLoaded);
            QCoro::Task<QList<FileTranscriptionSegment>> recognising =
                manager->transcribeFile(std::move(chunk.samples), recogniserLanguage, tokens, boundary.startTime);
            const QList<FileTranscriptionSegment> segments = co_await std::move(recognising);
            if (run->cancelled())
                throw TaskCancelledError();
            const QString corrected = correctedText(segments, plan.prepared);
            // Chunks whose corrected text is blank are left out of the timestamped list.
            if (!corrected.trimmed().isEmpty())
                timestamped.append(TimestampedChunk{boundary.startTime, boundary.endTime, corrected});
            // The first chunk's text is taken as is; each later chunk is stitched onto the running
            // text to drop words repeated across the cut.
            running = running.isEmpty() ? corrected : stitchOverlappingText(running, corrected);
            const qint64 done = i + 1;
            updateMeeting(meetingId, [done, total](MeetingEntry& entry) {
                entry.status.value =
                    MeetingStatus::Processing{ProcessingStep{ProcessingStep::Transcribing{done, total}}};
                // Fraction of chunks finished, e.g. 3 of 4 gives 0.75; total is nonzero here
                // because the loop only runs when there are chunks.
                entry.processingProgress = double(done) / double(total);
            });
        }

        // Covers both silent audio and zero chunks: the meeting fails with the no-speech error and
        // no transcript file is written.
        if (running.trimmed().isEmpty()) {
            WendleLog::log(kMeetingPipelineLog + QStringLiteral("Empty transcript — no speech detected in ")
                           + QString::number(chunkCount) + QStringLiteral(" chunks"));
            capture(QStringLiteral("meeting_transcription_failed"),
                    {{QStringLiteral("meeting_id"), idText},
                     {QStringLiteral("error"), QStringLiteral("Empty transcript")},
                     {QStringLiteral("stage"), QStringLiteral("transcription")}});
            const UserFacingError silent = MeetingPipelineErrors::noSpeech();
            checkpointMeeting(meetingId, [&silent](MeetingEntry& entry) {
                entry.status.value = MeetingStatus::Failed{silent.message};
                entry.failureUserError = silent.toJson();
            });
            co_return;
        }
        QDir().mkpath(folder);
        const QString transcriptPath = QDir(folder).filePath(QStringLiteral("transcript.txt"));
        writeAtomically(transcriptPath, running.toUtf8());
        // A failed timestamped write is only logged, while a failed transcript write above throws
        // and fails the stage.
        if (!timestamped.isEmpty()) {
            try {
                writeAtomically(QDir(folder).filePath(QStringLiteral("timestamped.json")),
                                QJsonDocument(wendle::json::encodeList(timestamped)).toJson(QJsonDocument::Compact));
            } catch (const std::exception& error) {
                WendleLog::log(kMeetingPipelineLog + QString::fromUtf8(error.what()));
            }
        }
        // The Transcribed stage and transcript location are checkpointed only after the transcript
        // file is on disk.
        checkpointMeeting(meetingId, [&transcriptPath](MeetingEntry& entry) {
            entry.stage = MeetingStage::Transcribed;
            entry.transcriptFilePath = QUrl::fromLocalFile(transcriptPath);
        });
    } catch (...) {
        // Any exception lands here. For a cancelled run it is swallowed silently; otherwise it
        // becomes a user-facing error that is reported, stored as the Failed status and logged.
        if (run->cancelled())
            co_return;
        const std::exception_ptr thrown = std::current_exception();
        const UserFacingError error = MeetingPipelineErrors::userFacingError(thrown, QStringLiteral("transcription"));
        capture(QStringLiteral("meeting_transcription_failed"),
                {{QStringLiteral("meeting_id"), idText},
                 {QStringLiteral("error"), error.telemetryCode},
                 {QStringLiteral("stage"), QStringLiteral("transcription")}});
        checkpointMeeting(meetingId, [&error](MeetingEntry& entry) {
            entry.status.value = MeetingStatus::Failed{error.message};
            entry.failureUserError = error.toJson();
        });
        WendleLog::log(kMeetingPipelineLog + QStringLiteral("Error (") + error.telemetryCode + QStringLiteral("): ")
                       + MeetingPipelineErrors::describe(thrown));
        co_return;
    }

    // Re-read for the duration; a meeting gone by now reports 0.0 seconds.
    const std::optional<MeetingEntry> finished = state.meeting(meetingId);
    capture(QStringLiteral("meeting_transcription_completed"),
            {{QStringLiteral("meeting_id"), idText},
             {QStringLiteral("duration_seconds"), finished ? finished->duration : 0.0},
             {QStringLiteral("word_count"), wordCount(running)},
             {QStringLiteral("chunk_count"), int(chunkCount)},
             {QStringLiteral("model"), loadedModelName()},
             {QStringLiteral("language"), language}});
    // Summarisation runs only on this success path, since every failure and cancellation returns
    // earlier.
    QCoro::Task<void> summarizing = summarizeIfEnabled(meetingId, run);
    co_await std::move(summarizing);
}

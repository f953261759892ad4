// Speaker identification: diarize the recording, recognise each speaker's
// turn on its own and keep the speaker-labelled transcript beside the plain
// one.

#include "meetings/MeetingPipelineService.h"
#include "base/AtomicFile.h"

#include "app/AppState.h"
#include "base/WendleLog.h"
#include "base/records/JsonValues.h"
#include "dictation/AudioFileLoader.h"
#include "meetings/MeetingPipelineErrors.h"
#include "meetings/MeetingPipelineRun.h"
#include "models/ModelError.h"
#include "models/ModelManaging.h"
#include "models/SpeakerTurns.h"
#include "textproc/DictionaryCorrector.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QDir>
#include <QJsonDocument>
#include <QSet>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <stdexcept>

namespace {


// Loads just the turn's span of the file on a thread-pool thread, so the main-thread coroutine can
// await it without blocking. The path and the turn are captured by value, so the lambda does not
// depend on the caller's frame.
QFuture<AudioFileLoader::Result<AudioFileLoader::AudioChunk>> loadTurnOffThread(QString audioPath,
                                                                                SpeakerTurn turn)
{
    return QtConcurrent::run([audioPath, turn] {
        return AudioFileLoader::loadChunk(audioPath, AudioFileLoader::ChunkBoundary{turn.startTime, turn.endTime, turn.endTime});
    });
}

// What the user sees when identification fails: the retry error, except
// where no diarizer exists on this system and a retry cannot help.
UserFacingError identificationError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ModelError& modelError) {
        if (modelError.kind() == ModelError::Kind::diarizerUnavailable) {
            UserFacingError unavailable = UserFacingError::localProcessingFailed(QStringLiteral("diarization"));
            unavailable.message = modelError.userText();
            // Retrying cannot help here, so both actions are removed and the model error's own
            // text replaces the generic message.
            unavailable.action.reset();
            unavailable.secondaryAction.reset();
            unavailable.telemetryCode = QStringLiteral("diarizer_unavailable");
            return unavailable;
        }
    } catch (...) {
    }
    return UserFacingError::localProcessingFailed(QStringLiteral("diarization"));
}

}  // namespace

// Cancels both slots and takes the pipeline slot, so identification never overlaps a
// transcription, a summary or a re-summarize.
void MeetingPipelineService::identifySpeakers(const QUuid& meetingId)
{
    if (m_resummarizeRun)
        m_resummarizeRun->cancel->cancel();
    if (m_pipelineRun)
        m_pipelineRun->cancel->cancel();
    auto run = std::make_shared<Run>();
    m_pipelineRun = run;
    runIdentifySpeakers(meetingId, run);
}

// Clears the pipeline slot only when this run still owns it and was not cancelled.
QCoro::Task<void> MeetingPipelineService::runIdentifySpeakers(QUuid meetingId, std::shared_ptr<Run> run)
{
    QCoro::Task<void> identifying = identifySpeakersSteps(meetingId, run);
    co_await std::move(identifying);
    if (!run->cancelled() && m_pipelineRun == run)
        m_pipelineRun.reset();
}

// Prepares the diarizer, splits the audio into speaker turns and recognises each merged turn on
// its own with dictionary correction. It then writes diarized.json atomically and checkpoints the
// record with that path and the speaker count. When no text results, the meeting completes and the
// plain transcript is left untouched. A failure completes the meeting with a diarizationUserError,
// and a cancelled run returns without writing the record.
QCoro::Task<void> MeetingPipelineService::identifySpeakersSteps(QUuid meetingId, std::shared_ptr<Run> run)
{
    if (!m_appState)
        co_return;
    AppState& state = *m_appState;
    const std::optional<MeetingEntry> meeting = state.meeting(meetingId);
    if (!meeting)
        co_return;
    const QString idText = wendle::json::uuidText(meetingId);
    ModelManaging* const manager = models();
    const PersonalDictionary dictionary = state.personalDictionary();
    // The dictionary is tokenised once and reused for every turn's recognition; the tokens are
    // absent when there is no manager.
    const std::optional<PromptTokens> tokens = manager ? manager->tokenizeDictionary(dictionary) : std::nullopt;
    // A record whose audio path is /dev/null has no recording to diarize, so it returns before any
    // status change.
    if (meeting->audioFilePath.path() == QLatin1String("/dev/null"))
        co_return;
    const QString audioPath = meeting->audioFilePath.toLocalFile();
    // "auto" passes no language, leaving detection to the recogniser.
    const std::optional<QString> language =
        meeting->language == QLatin1String("auto") ? std::nullopt : std::optional<QString>(meeting->language);
    // This status is not saved; only the outcomes below are checkpointed.
    updateMeeting(meetingId, [](MeetingEntry& entry) {
        entry.status.value = MeetingStatus::Processing{ProcessingStep{ProcessingStep::Diarizing{}}};
        entry.processingProgress = 0.1;
    });

    DiarizedTranscript transcript;
    QString joinedText;
    QString filePath;
    // Between a successful preparation and its one cleanup.
    bool holdsDiarizer = false;
    try {
        // Thrown so that the catch records it like any other failure. identificationError maps it
        // to the generic diarization error.
        if (!manager)
            throw ModelError(ModelError::Kind::noModelLoaded);
        QCoro::Task<void> preparing = manager->prepareDiarizer();
        co_await std::move(preparing);
        holdsDiarizer = true;
        // After each await, a cancelled run throws so that the catch can release the diarizer and
        // return without touching the record.
        if (run->cancelled())
            throw TaskCancelledError();
        capture(QStringLiteral("meeting_diarization_started"), {{QStringLiteral("meeting_id"), idText}});
        QCoro::Task<QList<SpeakerTurn>> diarizing = manager->diarize(audioPath);
        const QList<SpeakerTurn> turns = co_await std::move(diarizing);
        if (run->cancelled())
            throw TaskCancelledError();
        // The flag is cleared before the cleanup, so an exception thrown later cannot make the
        // catch release the diarizer a second time. The diarizer is released before the per-turn
        // recognition starts.
        holdsDiarizer = false;
        manager->cleanupDiarizer();
        const QList<SpeakerTurn> merged = SpeakerTurns::mergeConsecutive(turns);
        // With no turns, the meeting completes and keeps its plain transcript; no diarized.json is
        // written.
        if (merged.isEmpty()) {
            WendleLog::log(kMeetingPipelineLog + QStringLiteral("identifySpeakers: no speaker turns found"));
            updateMeeting(meetingId, [](MeetingEntry& entry) {
                entry.status.value = MeetingStatus::Completed{};
                entry.diarizationUserError.reset();
            });
            co_return;
        }
        WendleLog::log(kMeetingPipelineLog + QStringLiteral("identifySpeakers: %1 speaker turns, transcribing each...").arg(merged.size()));

        const DictionaryCorrector::PreparedDictionary prepared = DictionaryCorrector::PreparedDictionary::prepare(dictionary);
        const qint64 total = merged.size();
        // Progress counts turns. With 4 turns, after the second one the status reads 2 of 4 and
        // the progress reads 0.5.
        updateMeeting(meetingId, [total](MeetingEntry& entry) {
            entry.status.value = MeetingStatus::Processing{ProcessingStep{ProcessingStep::Transcribing{0, total}}};
        });
        QSet<QString> speakers;
        for (qint64 i = 0; i < total; ++i) {
            if (run->cancelled())
                throw TaskCancelledError();
            const SpeakerTurn turn = merged.at(i);
            QFuture<AudioFileLoader::Result<AudioFileLoader::AudioChunk>> loading = loadTurnOffThread(audioPath, turn);
            auto loaded = co_await loading;
            if (run->cancelled())
                throw TaskCancelledError();
            // A failed load ends the whole identification, not just this turn.
            if (const auto* error = std::get_if<AudioFileLoader::Error>(&loaded))
                throw std::runtime_error(error->userText().toStdString());
            AudioSamples samples = std::move(std::get<AudioFileLoader::AudioChunk>(loaded).samples);
            QCoro::Task<QList<FileTranscriptionSegment>> recognising =
                manager->transcribeFile(std::move(samples), language, tokens, turn.startTime);
            const QList<FileTranscriptionSegment> segments = co_await std::move(recognising);
            if (run->cancelled())
                throw TaskCancelledError();
            const QString corrected = correctedText(segments, prepared);
            // A turn whose text is only whitespace is dropped and its speaker is not added, so
            // speakerCount counts only the speakers who have text.
            if (!corrected.trimmed().isEmpty()) {
                speakers.insert(turn.speakerId);
                transcript.segments.append(DiarizedSegment{turn.speakerId, turn.startTime, turn.endTime, corrected});
                // joinedText only tells whether any turn produced text; it is never stored.
                joinedText += joinedText.isEmpty() ? corrected : QLatin1Char(' ') + corrected;
            }
            const qint64 done = i + 1;
            updateMeeting(meetingId, [done, total](MeetingEntry& entry) {
                entry.status.value = MeetingStatus::Processing{ProcessingStep{ProcessingStep::Transcribing{done, total}}};
                entry.processingProgress = double(done) / double(total);
            });
        }
        transcript.speakerCount = speakers.size();
        // When every turn produced no text, the meeting completes the same way as with no turns,
        // and the original transcript is kept.
        if (joinedText.trimmed().isEmpty()) {
            WendleLog::log(kMeetingPipelineLog + QStringLiteral("identifySpeakers: all turns produced empty text, keeping original transcript"));
            updateMeeting(meetingId, [](MeetingEntry& entry) {
                entry.status.value = MeetingStatus::Completed{};
                entry.diarizationUserError.reset();
            });
            co_return;
        }
        filePath = QDir(AppState::meetingFolder(meetingId)).filePath(QStringLiteral("diarized.json"));
        const QByteArray json = QJsonDocument(transcript.toJson()).toJson(QJsonDocument::Compact);
        // writeFileAtomically returns error text on failure and nothing on success. The failure is
        // thrown so that the catch records it.
        if (const std::optional<QString> failure = writeFileAtomically(filePath, json))
            throw std::runtime_error(("Couldn't write diarized.json: " + *failure).toStdString());
    } catch (...) {
        const std::exception_ptr thrown = std::current_exception();
        // Releases the diarizer only when preparation succeeded and the diarizer has not already
        // been cleaned up.
        if (manager && holdsDiarizer)
            manager->cleanupDiarizer();
        // A cancelled run leaves the record to the run that replaced it.
        if (run->cancelled())
            co_return;
        const UserFacingError error = identificationError(thrown);
        capture(QStringLiteral("meeting_diarization_failed"),
                {{QStringLiteral("meeting_id"), idText}, {QStringLiteral("error"), error.telemetryCode}});
        WendleLog::log(kMeetingPipelineLog + QStringLiteral("identifySpeakers failed (") + error.telemetryCode + QStringLiteral("): ")
                       + MeetingPipelineErrors::describe(thrown));
        // Saved at once. The meeting shows Completed with the diarization error, and its stage is
        // left as it was.
        checkpointMeeting(meetingId, [&error](MeetingEntry& entry) {
            entry.status.value = MeetingStatus::Completed{};
            entry.diarizationUserError = error.toJson();
        });
        co_return;
    }

    // The record is read again after the awaits to get its current duration; a deleted record
    // reports 0.
    const std::optional<MeetingEntry> now = state.meeting(meetingId);
    capture(QStringLiteral("meeting_diarization_completed"),
            {{QStringLiteral("meeting_id"), idText},
             {QStringLiteral("speaker_count"), int(transcript.speakerCount)},
             {QStringLiteral("segment_count"), int(transcript.segments.size())},
             {QStringLiteral("duration_seconds"), now ? now->duration : 0.0}});
    const qint64 speakerCount = transcript.speakerCount;
    checkpointMeeting(meetingId, [&filePath, speakerCount](MeetingEntry& entry) {
        entry.diarizedTranscriptFilePath = QUrl::fromLocalFile(filePath);
        entry.speakerCount = speakerCount;
        entry.status.value = MeetingStatus::Completed{};
        entry.processingProgress = 1.0;
        // A meeting that is already Completed keeps that stage. Otherwise the stage advances to
        // Diarized, so a later retry resumes at summarizing with the speaker transcript.
        if (entry.stage != MeetingStage::Completed)
            entry.stage = MeetingStage::Diarized;
        entry.diarizationUserError.reset();
    });
    const std::optional<QString> noDirectory;
    // Exports again into the default output folder, so the folder picks up the new speaker
    // transcript.
    QCoro::Task<std::optional<QString>> exporting = exportMeetingFolder(meetingId, noDirectory);
    co_await std::move(exporting);
    WendleLog::log(kMeetingPipelineLog + QStringLiteral("identifySpeakers completed: %1 speakers, %2 segments")
                              .arg(speakerCount)
                              .arg(transcript.segments.size()));
}

// The detail view over a real central state (SQLite store), the real queue
// and real export folders: what it shows per status, and how edits, copy,
// export and reading aloud reach the store, the folder and the playback.
#include "transcribe/TranscriptionExporter.h"
#include "transcribe/ui/TranscribeFixture.h"
#include "transcribe/ui/TranscriptionDetailViewModel.h"
#include "views/UserFacingErrorPresenter.h"
#include "support/SmallVolume.h"
#include "tts/ScriptedReadAloudPlayback.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

using wendle::test::waitUntil;
using S = FileTranscriptionStatus;

namespace {

// Adds helpers over the fixture's state and queue service for building a stored, exported entry
// and reading back what the store and its export folder hold.
class Detail : public TranscribeFixture {
protected:
    // A completed entry of three segments, exported to its folder.
    QUuid addExported(AnalysisProfile profile = AnalysisProfile::None)
    {
        // The three segments total 2 + 2 + 3 = 7 words; the last starts at 64 s and has no
        // speaker, and the path names a file that is not there until a test replaces it.
        FileTranscriptionEntry e = stored(QStringLiteral("talk.wav"), S::Completed{}, 1);
        e.fileSize = 1'500'000;
        e.filePath = QUrl::fromLocalFile(QStringLiteral("/nowhere/talk.wav"));
        e.profile = profile;
        e.segments = {{QUuid::createUuid(), 0, 2, QStringLiteral("hello there"), QStringLiteral("hello there"), QStringLiteral("S1")},
                      {QUuid::createUuid(), 2, 4, QStringLiteral("general kenobi"), QStringLiteral("general kenobi"), QStringLiteral("S2")},
                      {QUuid::createUuid(), 64, 66, QStringLiteral("you are bold"), QStringLiteral("you are bold"), std::nullopt}};
        // The entry is exported before it is stored, so its folder name is known when the view
        // opens; prepending makes it list.first() for every later modifyFileTranscriptions call.
        e.folderName = TranscriptionExporter::exportEntry(e, state->summaryDirectory()).folderName;
        state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.prepend(e); });
        return e.id;
    }

    std::unique_ptr<TranscriptionDetailViewModel> open(const QUuid& id)
    {
        // Each view shares the fixture's state, service, recogniser and scripted playback, so
        // store changes reach an open view and its playback calls can be inspected.
        return std::make_unique<TranscriptionDetailViewModel>(id, *state, *service, &recogniser, &playback);
    }

    QString folderFile(const QUuid& id, const char* name) const
    {
        // Reads a file from the entry's folder under Transcriptions, using the folder name stored
        // now, and gives an empty string when the file cannot be opened, so waitUntil can poll for
        // writes that land later.
        QFile file(QDir(state->summaryDirectory()).filePath(QStringLiteral("Transcriptions/") + *entry(id)->folderName + QLatin1Char('/')
                                                            + QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QStringList storedSegmentTexts(const QUuid& id) const
    {
        QStringList texts;
        for (const auto& segment : entry(id)->segments)
            texts.append(segment.text);
        return texts;
    }

    // Records the source, plays and calls the view makes, and can pause as if from elsewhere.
    ScriptedReadAloudPlayback playback;
};

}  // namespace

TEST_F(Detail, HeaderAndStatusScreenPerStatus)
{
    const struct {
        FileTranscriptionStatus status;
        const char* title;
        const char* icon;
        int chips;  // duration, size; words and profile once completed
    } cases[] = {
        {{S::Queued{}}, "Waiting in queue", "clock", 2},
        {{S::Downloading{0.4}}, "Downloading audio...", "arrow.down.circle", 2},
        {{S::Processing{0.999}}, "Transcribing... 99%", "", 2},
        {{S::Diarizing{}}, "Identifying speakers...", "person.2", 2},
        {{S::Analyzing{}}, "Analyzing...", "sparkles", 2},
        {{S::Completed{}}, "", "", 4},
        {{S::Failed{QStringLiteral("The file is damaged.")}}, "Transcription Failed", "exclamationmark.triangle", 2},
    };
    // One view stays open while only the store's status changes, so each expectation checks that
    // the view follows the store without reopening; Processing at 0.999 shows 99%, truncated
    // rather than rounded.
    const QUuid id = addExported(AnalysisProfile::Podcast);
    auto view = open(id);
    for (const auto& c : cases) {
        state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.first().status = c.status; });
        EXPECT_EQ(view->statusTitle(), QLatin1String(c.title)) << view->status().toStdString();
        EXPECT_EQ(view->statusIcon(), QLatin1String(c.icon)) << view->status().toStdString();
        EXPECT_EQ(view->chips().size(), c.chips) << view->status().toStdString();
    }
    // The loop ended on Failed, so the subtitle carries that status's message.
    EXPECT_EQ(view->statusSubtitle(), QStringLiteral("The file is damaged."));
    state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.first().status = {S::Completed{}}; });
    const QVariantList chips = view->chips();
    // 1,500,000 bytes read as 1.5 MB, counted in powers of ten, and the word chip counts the seven
    // words of the three segments.
    EXPECT_EQ(chips[1].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("1.5 MB"));
    EXPECT_EQ(chips[2].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("7 words"));
    EXPECT_EQ(chips[3].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("Podcast"));
    // A Podcast entry with no analysis and no stored analysis error offers re-analysis and
    // explains the skip in the plain banner.
    EXPECT_TRUE(view->showReanalyze());
    EXPECT_FALSE(view->hasAnalysis());
    EXPECT_EQ(view->bannerText(), QStringLiteral("Analysis was skipped — no LLM key was configured."));
}

TEST_F(Detail, AnAnalysisFailureWithAFixShowsItsButtonsInTheBanner)
{
    const QUuid id = addExported(AnalysisProfile::Podcast);
    auto view = open(id);
    // The banner presenter exists before any error and starts empty; it fills from the entry's
    // analysisUserError as soon as the store changes.
    auto* banner = qobject_cast<UserFacingErrorPresenter*>(view->analysisError());
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->hasError());
    const UserFacingError refused = UserFacingError::invalidAPIKey(LLMProvider::openai);
    state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) {
        list.first().status = {S::Completed{}};
        list.first().analysisUserError = refused.toJson();
    });
    ASSERT_TRUE(banner->hasError());
    EXPECT_EQ(banner->title(), refused.title);
    EXPECT_TRUE(view->bannerText().isEmpty()) << "one banner, the one with the buttons";
    const QVariantList buttons = banner->bannerButtons();
    ASSERT_FALSE(buttons.isEmpty());
    EXPECT_EQ(buttons.last().toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Open Settings"));
    // Pressing the last button, Open Settings, sets the state's navigation request and points it
    // at the AI settings.
    banner->pressBanner(int(buttons.size()) - 1);
    EXPECT_TRUE(state->shouldNavigateToSettings());
    EXPECT_EQ(state->pendingSettingsFocus(), SettingsFocus::Ai);
}

TEST_F(Detail, ThePreviewGrowsByItsNewChunksWithoutAReset)
{
    // An entry still Processing, with one 30 s chunk already in the preview.
    FileTranscriptionEntry e = stored(QStringLiteral("long.wav"), S::Processing{0.1}, 1);
    e.segments = {{QUuid::createUuid(), 0, 30, QStringLiteral("first chunk"), QStringLiteral("first chunk"), std::nullopt}};
    state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.prepend(e); });
    auto view = open(e.id);
    auto* preview = qobject_cast<QAbstractItemModel*>(view->segments());
    ASSERT_TRUE(preview);
    QSignalSpy resets(preview, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy inserted(preview, &QAbstractItemModel::rowsInserted);
    // Each round appends one chunk covering 30 × (chunk − 1) to 30 × chunk seconds and raises the
    // progress; the model must take them as row inserts, never a reset.
    for (int chunk = 2; chunk <= 4; ++chunk) {
        state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) {
            list.first().status.value = S::Processing{0.2 * chunk};
            list.first().segments.append({QUuid::createUuid(), 30.0 * (chunk - 1), 30.0 * chunk,
                                          QStringLiteral("chunk %1").arg(chunk), QStringLiteral("chunk %1").arg(chunk),
                                          std::nullopt});
        });
    }
    EXPECT_EQ(resets.count(), 0) << "a reset would scroll the preview back to its top";
    EXPECT_EQ(inserted.count(), 3);
    // One starting row plus three inserted gives four, the last being chunk 4.
    ASSERT_EQ(preview->rowCount(), 4);
    EXPECT_EQ(preview->data(preview->index(3, 0), TranscriptSegmentsModel::TextRole).toString(), QStringLiteral("chunk 4"));
}

TEST_F(Detail, FinishingSwitchesTheTabByWhatCameBefore)
{
    const QUuid id = addExported(AnalysisProfile::General);
    auto view = open(id);
    // A newly opened completed view starts on the transcript tab.
    EXPECT_EQ(view->detailTab(), QStringLiteral("transcript"));
    // The tab chosen on completion depends on the status just before it: Analyzing and Failed lead
    // to the summary, Diarizing and Processing to the transcript; Analyzing repeats after
    // Diarizing to show that an earlier choice does not stick.
    const struct {
        FileTranscriptionStatus before;
        const char* tab;
    } cases[] = {{{S::Analyzing{}}, "summary"}, {{S::Diarizing{}}, "transcript"}, {{S::Analyzing{}}, "summary"},
                 {{S::Failed{QStringLiteral("x")}}, "summary"}, {{S::Processing{0.5}}, "transcript"}};
    for (const auto& c : cases) {
        // Two separate changes, so the view sees the earlier status before Completed arrives.
        state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.first().status = c.before; });
        state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.first().status = {S::Completed{}}; });
        EXPECT_EQ(view->detailTab(), QLatin1String(c.tab)) << stageName(c.before).toStdString();
    }
}

TEST_F(Detail, CopyTextPerTabAndMode)
{
    const QUuid id = addExported(AnalysisProfile::General);
    auto view = open(id);
    // Plain mode joins the segment texts with single spaces.
    EXPECT_EQ(view->copyText(), QStringLiteral("hello there general kenobi you are bold"));
    view->setViewMode(QStringLiteral("timestamps"));
    // Timestamp mode puts one segment per line, with 64 s shown as [01:04].
    EXPECT_EQ(view->copyText(), QStringLiteral("[00:00] hello there\n[00:02] general kenobi\n[01:04] you are bold"));
    view->setDetailTab(QStringLiteral("summary"));  // no analysis yet: the mode decides
    EXPECT_EQ(view->copyText(), QStringLiteral("[00:00] hello there\n[00:02] general kenobi\n[01:04] you are bold"));
    MediaAnalysis analysis;
    analysis.oneLiner = QStringLiteral("A greeting.");
    // Once analysis appears the summary tab shows it and copying gives its Markdown; with only a
    // one-liner that is the bold line and a blank line.
    state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.first().analysis = analysis; });
    EXPECT_TRUE(view->showSummary());
    EXPECT_EQ(view->copyText(), QStringLiteral("**A greeting.**\n\n"));
}

TEST_F(Detail, ExportsWriteTheChosenFileAndReportAFailedWrite)
{
    const QUuid id = addExported();
    MediaAnalysis analysis;
    analysis.keyPoints = QStringList{"Say hello"};
    state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.first().analysis = analysis; });
    auto view = open(id);
    const struct {
        const char* extension;
        const char* start;
    } cases[] = {{"txt", "hello there general kenobi"}, {"srt", "1\n00:00:00,000 --> 00:00:02,000\nhello there\n\n"}, {"md", "# talk.wav"}};
    for (const auto& c : cases) {
        // Each export goes to root under the proposed name; the Markdown file begins with the
        // entry's name as a heading and the SRT with the first segment's cue from 0 to 2 s.
        const QString path = QDir(root).filePath(view->proposedFileName(QLatin1String(c.extension)));
        ASSERT_TRUE(view->saveExport(QLatin1String(c.extension), QUrl::fromLocalFile(path))) << c.extension;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(file.readAll()).startsWith(QLatin1String(c.start))) << c.extension;
    }
    EXPECT_EQ(view->proposedFileName(QStringLiteral("srt")), QStringLiteral("talk.srt"));
    // A folder that does not exist makes the write fail, and the error text stays until dismissed.
    EXPECT_FALSE(view->saveExport(QStringLiteral("txt"), QUrl::fromLocalFile(QDir(root).filePath(QStringLiteral("missing/dir/x.txt")))));
    EXPECT_FALSE(view->exportError().isEmpty());
    view->dismissExportError();
    EXPECT_TRUE(view->exportError().isEmpty());
}

// An export onto a disk that is full is a failed export the user is shown,
// and the file exported there before stays whole.
TEST_F(Detail, AnExportOntoAFullDiskFailsAndLeavesTheEarlierFileWhole)
{
    const QUuid id = addExported();
    auto view = open(id);
    const QString folder = QDir(root).filePath(QStringLiteral("usb-stick"));
    // A 1 MiB volume at usb-stick, small enough to fill; the test stops if it cannot be made.
    SmallVolume disk(folder, 1024 * 1024);
    ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
    const QString path = QDir(folder).filePath(QStringLiteral("talk.txt"));
    {
        // The scope closes the file, so the earlier export is written out before the disk is
        // filled.
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the export of last week");
    }
    ASSERT_TRUE(disk.fill());
    // The failed save must neither cut nor replace the earlier file, whose bytes are read back
    // unchanged.
    EXPECT_FALSE(view->saveExport(QStringLiteral("txt"), QUrl::fromLocalFile(path)));
    EXPECT_FALSE(view->exportError().isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("the export of last week"));
}

TEST_F(Detail, PlainEditsReachTheStoreAndTheFolder)
{
    const QUuid id = addExported();
    auto view = open(id);
    // Starting an edit fills the editor with the segment texts joined by spaces.
    view->startEdit();
    EXPECT_EQ(view->editedPlainText(), QStringLiteral("hello there general kenobi you are bold"));
    view->setEditedPlainText(QStringLiteral("typed but dropped"));
    // Cancelling drops the typed text, stores nothing and resets the editor to the segment text.
    view->cancelEdit();
    EXPECT_FALSE(entry(id)->editedText);
    EXPECT_EQ(view->editedPlainText(), QStringLiteral("hello there general kenobi you are bold"));

    view->startEdit();
    view->setEditedPlainText(QStringLiteral("first line\nsecond line"));
    // Saving leaves edit mode, stores the text and shows it as one paragraph; the folder is
    // rewritten later, so it is polled.
    view->saveEdit();
    EXPECT_FALSE(view->isEditingPlain());
    EXPECT_EQ(entry(id)->editedText, QStringLiteral("first line\nsecond line"));
    EXPECT_EQ(view->paragraphs(), QStringList{"first line\nsecond line"});
    EXPECT_TRUE(waitUntil([&] { return folderFile(id, "transcript.txt") == QStringLiteral("first line\nsecond line"); }));

    // The store survives: a fresh state over the same SQLite file reads the edit.
    state->saveFileTranscriptionsNow();
    // The save just above writes the list out before the restart, so the new state finds the edit
    // in the file.
    restart();
    ASSERT_TRUE(entry(id));
    EXPECT_EQ(entry(id)->editedText, QStringLiteral("first line\nsecond line"));
}

TEST_F(Detail, UndoAllEditsRestoresBothKindsAndRewritesTheFolder)
{
    const QUuid id = addExported();
    auto view = open(id);
    view->startEdit();
    view->setEditedPlainText(QStringLiteral("plain edit"));
    view->saveEdit();
    // A segment is addressed by its id without braces, and saving it changes the stored segment
    // text.
    view->startSegmentEdit(entry(id)->segments[1].id.toString(QUuid::WithoutBraces));
    view->setEditingSegmentText(QStringLiteral("GENERAL"));
    view->saveSegment();
    EXPECT_EQ(storedSegmentTexts(id), (QStringList{"hello there", "GENERAL", "you are bold"}));
    // The stored edited text still outranks the segments.
    EXPECT_EQ(view->paragraphs(), QStringList{"plain edit"});  // the plain edit still shows

    view->startEdit();
    // Undo is called while the editor is open; it clears the plain edit, restores each segment's
    // original text, resets the editor and rewrites the folder's transcript from the restored
    // segments.
    view->undoAllEdits();
    EXPECT_FALSE(entry(id)->editedText);
    EXPECT_EQ(storedSegmentTexts(id), (QStringList{"hello there", "general kenobi", "you are bold"}));
    EXPECT_EQ(view->editedPlainText(), QStringLiteral("hello there general kenobi you are bold"));
    EXPECT_TRUE(waitUntil([&] { return folderFile(id, "transcript.txt") == QStringLiteral("hello there general kenobi you are bold"); }));
}

TEST_F(Detail, SegmentSaveAndUndoBothRewriteTheFolder)
{
    const QUuid id = addExported();
    auto view = open(id);
    auto* rows = qobject_cast<TranscriptSegmentsModel*>(view->segments());
    ASSERT_EQ(rows->rowCount(), 3);
    // Rows give the speaker label, whether a speaker is present, and the start time in brackets.
    EXPECT_EQ(rows->data(rows->index(0), TranscriptSegmentsModel::SpeakerLabelRole).toString(), QStringLiteral("S1"));
    EXPECT_FALSE(rows->data(rows->index(2), TranscriptSegmentsModel::HasSpeakerRole).toBool());
    EXPECT_EQ(rows->data(rows->index(2), TranscriptSegmentsModel::TimeRole).toString(), QStringLiteral("[01:04]"));

    const QString second = entry(id)->segments[1].id.toString(QUuid::WithoutBraces);
    view->startSegmentEdit(second);
    EXPECT_TRUE(rows->data(rows->index(1), TranscriptSegmentsModel::EditingRole).toBool());
    // A segment that has never been changed is not marked edited when its editor opens.
    EXPECT_FALSE(view->editingSegmentEdited());
    view->setEditingSegmentText(QStringLiteral("general grievous"));
    view->saveSegment();
    // After saving, no segment is being edited, the row is marked edited, and all three folder
    // files pick up the change.
    EXPECT_TRUE(view->editingSegmentId().isEmpty());
    EXPECT_TRUE(rows->data(rows->index(1), TranscriptSegmentsModel::EditedRole).toBool());
    EXPECT_TRUE(waitUntil([&] {
        return folderFile(id, "segments.json").contains(QStringLiteral("general grievous"))
            && folderFile(id, "transcript.srt").contains(QStringLiteral("general grievous"))
            && folderFile(id, "transcript.txt") == QStringLiteral("hello there general grievous you are bold");
    }));

    // Moving the editor to another row drops the unsaved text.
    view->startSegmentEdit(second);
    // Reopening the editor on the saved segment now reports it as edited.
    EXPECT_TRUE(view->editingSegmentEdited());
    view->setEditingSegmentText(QStringLiteral("never saved"));
    // Moving to row 0 loads that row's text and drops "never saved".
    view->startSegmentEdit(entry(id)->segments[0].id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(view->editingSegmentText(), QStringLiteral("hello there"));
    view->cancelSegment();
    // Cancel stores nothing, so the second segment keeps its saved text.
    EXPECT_EQ(storedSegmentTexts(id)[1], QStringLiteral("general grievous"));

    view->startSegmentEdit(second);
    // Undo restores the segment's original text, and the folder is rewritten without the change.
    view->undoSegment();
    EXPECT_EQ(storedSegmentTexts(id)[1], QStringLiteral("general kenobi"));
    EXPECT_TRUE(waitUntil([&] {
        return !folderFile(id, "segments.json").contains(QStringLiteral("grievous"))
            && folderFile(id, "transcript.txt") == QStringLiteral("hello there general kenobi you are bold");
    }));
}

TEST_F(Detail, TwoQuickSavesLeaveTheFolderHoldingTheSecond)
{
    const QUuid id = addExported();
    auto view = open(id);
    // Five rounds of two saves back to back, so that an earlier queued write landing after the
    // later one would leave the first text behind.
    for (int round = 0; round < 5; ++round) {
        view->startEdit();
        view->setEditedPlainText(QStringLiteral("first %1").arg(round));
        view->saveEdit();
        view->startEdit();
        view->setEditedPlainText(QStringLiteral("second %1").arg(round));
        view->saveEdit();
        ASSERT_TRUE(waitUntil([&] { return folderFile(id, "transcript.txt") == QStringLiteral("second %1").arg(round); }));
        // Nothing still queued may write the first text afterwards.
        const QString later = QStringLiteral("second %1").arg(round);
        // A third save of the same text is waited on again, so a write of the first text still
        // queued behind it would leave the folder out of step.
        view->startEdit();
        view->setEditedPlainText(later);
        view->saveEdit();
        ASSERT_TRUE(waitUntil([&] { return folderFile(id, "transcript.txt") == later; }));
    }
}

TEST_F(Detail, ReadAloudPlaysStopsAndResumesTheStoredText)
{
    const QUuid id = addExported();
    auto view = open(id);
    // The editor holds unsaved text, yet reading aloud uses the stored transcript.
    view->startEdit();
    view->setEditedPlainText(QStringLiteral("unsaved words"));
    view->toggleReadAloud();
    ASSERT_TRUE(playback.source);
    EXPECT_EQ(playback.source->kind, TTSSource::Kind::fileTranscript);
    // The source id is text(id) with -transcript appended, and its title is the entry's display
    // name.
    EXPECT_EQ(playback.source->id, text(id) + QStringLiteral("-transcript"));
    EXPECT_EQ(playback.source->title, entry(id)->displayName());
    ASSERT_EQ(playback.plays.size(), 1);
    EXPECT_EQ(playback.plays.first().first, QStringLiteral("hello there general kenobi you are bold"));
    EXPECT_TRUE(view->isReadingAloud());
    // A second toggle stops the reading.
    view->toggleReadAloud();
    EXPECT_FALSE(view->isReadingAloud());
    // Paused from the dock, the transcript stays current and is resumed.
    view->toggleReadAloud();
    // After play and stop, the second play is followed by toggle, not another play, which is how
    // the resume shows in the recorded calls.
    playback.pauseElsewhere();
    EXPECT_FALSE(view->isReadingAloud());
    view->toggleReadAloud();
    EXPECT_EQ(playback.calls, (QStringList{"play", "stop", "play", "toggle"}));
    EXPECT_TRUE(view->isReadingAloud());

    // Another transcript's reading, or a note's under the same id, is not this one's.
    for (const TTSSource& other : {TTSSource{TTSSource::Kind::fileTranscript, QStringLiteral("other-transcript"), {}},
                                   TTSSource{TTSSource::Kind::note, text(id) + QStringLiteral("-transcript"), {}}}) {
        // With another source current the view is not reading, and toggling starts a fresh play of
        // this transcript; both the id and the kind must match for the reading to count as this
        // one's.
        playback.source = other;
        EXPECT_FALSE(view->isReadingAloud());
        view->toggleReadAloud();
        EXPECT_EQ(playback.calls.last(), QStringLiteral("play"));
    }
}

TEST_F(Detail, RetranscribeWithoutAModelAlertsAndAFailedIdentificationIsShown)
{
    const QUuid id = addExported();
    auto view = open(id);
    // With no model loaded, retranscribe raises the presenter's alert titled for the current model
    // setup rather than the view's own alert, and the entry stays Completed.
    recogniser.loaded.reset();
    view->retranscribe();
    auto* alert = qobject_cast<UserFacingErrorPresenter*>(view->errorAlert());
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->alertPresented());
    EXPECT_EQ(alert->alertTitle(), UserFacingError::noTranscriptionModel(state->modelSetupState()).title);
    EXPECT_FALSE(view->alertShown());
    EXPECT_TRUE(entry(id)->status.is<S::Completed>());
    // The alert is dismissed before the next part.
    alert->setAlertPresented(false);

    const QString wav = wendle::test::makeSpeechMedia(QStringLiteral("speech.wav"));
    // A real speech file and a loaded model, with diarization scripted to fail.
    state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.first().filePath = QUrl::fromLocalFile(wav); });
    recogniser.loaded = QStringLiteral("whisper-tiny.en");
    recogniser.diarizeFailure = QStringLiteral("Speaker identification is not yet available on Linux.");
    EXPECT_TRUE(view->showIdentifySpeakers());
    view->identifySpeakers();
    // Identification runs in the background; its failure shows the view's own alert with the
    // scripted message, the entry returns to Completed and the segment texts stay as they were.
    ASSERT_TRUE(waitUntil([&] { return view->alertShown(); }));
    EXPECT_EQ(view->alertTitle(), QStringLiteral("Speaker Identification Failed"));
    EXPECT_TRUE(view->alertMessage().contains(QStringLiteral("not yet available on Linux")));
    EXPECT_TRUE(waitUntil([&] { return entry(id)->status.is<S::Completed>(); }));
    EXPECT_EQ(storedSegmentTexts(id), (QStringList{"hello there", "general kenobi", "you are bold"}));
}

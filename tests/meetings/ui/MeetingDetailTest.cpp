/*
 * Drives MeetingDetail through the fixture's page. Each test selects a meeting, edits its record
 * through changeMeeting, and then reads the detail's properties, so the detail must follow changes
 * to the selected record. Case tables run in order against the same record, so each edit builds on
 * the state left by the previous case. Feedback, clipboard and read-aloud checks also read the
 * fixture's recorded events and playback calls.
 */
#include "MeetingsPageFixture.h"

#include "views/UserFacingErrorPresenter.h"

using namespace wendle::test;

namespace {


// The recording-failed user error, used as the stored JSON for both failure and summary errors.
UserFacingError storedFailure()
{
    UserFacingError error = MeetingSession::recordingFailedError();
    return error;
}

}  // namespace

TEST_F(MeetingsPageFixture, TheDetailViewFollowsTheStatus)
{
    const QUuid id = addMeeting(1);
    const QUuid lost = addMeeting(-1);
    // Audio pointing at /dev/null counts as lost, which removes every retry below.
    changeMeeting(lost, [](MeetingEntry& m) { m.audioFilePath = QUrl::fromLocalFile("/dev/null"); });
    struct Case {
        const char* name;
        QUuid meeting;
        std::function<void(MeetingEntry&)> edit;
        QString view;
        bool canRetry;
    };
    const QUrl transcript = QUrl::fromLocalFile(workingFile(id, "transcript.txt"));
    // The edits accumulate. "completed with nothing" relies on the Completed status set just
    // before it, and "failed with a text" removes the stored error set by the case before.
    const Case cases[] = {
        {"recording", id, [](MeetingEntry& m) { m.status.value = MeetingStatus::Recording{}; }, "recording", true},
        {"transcribing", id, [](MeetingEntry& m) {
             m.status.value = MeetingStatus::Processing{ProcessingStep{ProcessingStep::Transcribing{3, 10}}};
             m.processingProgress = 0.25;
         }, "processing", true},
        {"completed with only a transcript", id, [&](MeetingEntry& m) {
             m.status.value = MeetingStatus::Completed{};
             m.transcriptFilePath = transcript;
         }, "completed", true},
        {"completed with nothing", id, [](MeetingEntry& m) { m.transcriptFilePath.reset(); }, "placeholder", true},
        {"failed with its error", id, [](MeetingEntry& m) {
             m.status.value = MeetingStatus::Failed{"boom"};
             m.failureUserError = storedFailure().toJson();
         }, "errorPanel", true},
        {"failed with a text", id, [](MeetingEntry& m) { m.failureUserError.reset(); }, "failed", true},
        {"failed without audio", lost, [](MeetingEntry& m) { m.status.value = MeetingStatus::Failed{"gone"}; }, "failed",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Selecting before editing checks that the already-open detail updates when the record
        // changes.
        page->selectMeeting(c.meeting.toString());
        changeMeeting(c.meeting, c.edit);
        MeetingDetail& detail = *page->detail();
        EXPECT_EQ(detail.viewKind(), c.view);
        EXPECT_EQ(detail.canRetry(), c.canRetry);
    }
    page->selectMeeting(id.toString());
    changeMeeting(id, [](MeetingEntry& m) {
        m.status.value = MeetingStatus::Processing{ProcessingStep{ProcessingStep::Transcribing{3, 10}}};
        m.processingProgress = 0.25;
    });
    // The line comes from the step's 3 of 10 chunks, while the percent comes from
    // processingProgress 0.25, not from 3/10.
    EXPECT_EQ(page->detail()->processingLine(), "Transcribing... (3/10 chunks)");
    EXPECT_FALSE(page->detail()->progressIndeterminate());
    EXPECT_EQ(page->detail()->percentText(), "25%");
    EXPECT_EQ(page->detail()->elapsedText(), "0:00") << "no recorder running reads 0:00";

    // The failure panel's retry resumes the pipeline, except without audio.
    changeMeeting(lost, [](MeetingEntry& m) { m.failureUserError = storedFailure().toJson(); });
    page->selectMeeting(lost.toString());
    EXPECT_EQ(page->detail()->viewKind(), "errorPanel");
    EXPECT_TRUE(page->detail()->failure().panelButtons().isEmpty());
}

TEST_F(MeetingsPageFixture, HeaderTextsAndActionsComeFromTheRecord)
{
    // Stage Completed with the language code "xx".
    const QUuid id = addMeeting(1, MeetingStage::Completed, "xx");
    const QUrl transcript = QUrl::fromLocalFile(workingFile(id, "transcript.txt"));
    struct Case {
        const char* name;
        std::function<void(MeetingEntry&)> edit;
        bool summarize;
        QString summarizeTitle;
        bool retranscribe;
        bool copy;
    };
    // The edits accumulate. The summary case keeps the transcript, "no transcript" keeps the
    // summary so copy stays available while summarize hides, and "no audio" also hides
    // retranscribe.
    const Case cases[] = {
        {"a transcript only", [&](MeetingEntry& m) { m.transcriptFilePath = transcript; }, true, "Summarize", true, false},
        {"a stored summary", [](MeetingEntry& m) { m.summary = MeetingSummary{"Gist", {}, {}, {}, {}}; }, true,
         "Re-summarize", true, true},
        {"no transcript", [](MeetingEntry& m) { m.transcriptFilePath.reset(); }, false, "Re-summarize", true, true},
        {"no audio", [](MeetingEntry& m) { m.audioFilePath = QUrl::fromLocalFile("/dev/null"); }, false,
         "Re-summarize", false, true},
    };
    page->selectMeeting(id.toString());
    changeMeeting(id, [](MeetingEntry& m) { m.status.value = MeetingStatus::Completed{}; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changeMeeting(id, c.edit);
        const MeetingDetail& detail = *page->detail();
        EXPECT_EQ(detail.showSummarize(), c.summarize);
        EXPECT_EQ(detail.summarizeTitle(), c.summarizeTitle);
        EXPECT_EQ(detail.showRetranscribe(), c.retranscribe);
        EXPECT_EQ(detail.showCopy(), c.copy);
    }
    // A code with no known name is shown as the code itself.
    EXPECT_EQ(page->detail()->languageText(), "xx") << "an unknown language shows its code";
    changeMeeting(id, [](MeetingEntry& m) { m.oneLiner = "Own"; });
    EXPECT_EQ(page->detail()->oneLiner(), "Own");
    changeMeeting(id, [](MeetingEntry& m) {
        m.summaryError = "plain";
        m.summaryUserError = storedFailure().toJson();
    });
    // With both a plain summary error and a stored user error set, the plain text is empty and
    // only the stored error is shown.
    EXPECT_TRUE(page->detail()->summaryErrorText().isEmpty()) << "only the stored error's banner shows";
    EXPECT_TRUE(page->detail()->summaryError().hasError());
}

TEST_F(MeetingsPageFixture, RatingASummaryStoresItAndReportsOnce)
{
    const QUuid id = addMeeting(1);
    // The provider and model are set here so the feedback event can be checked to carry them.
    state->setSummarizationProvider("anthropic");
    state->setSummarizationModel("claude-x");
    changeMeeting(id, [](MeetingEntry& m) {
        m.status.value = MeetingStatus::Completed{};
        m.summary = MeetingSummary{"Gist", {}, {}, {}, {}};
    });
    page->selectMeeting(id.toString());
    // A summary alone is not enough to show the prompt; showFeedbackPrompt must also be set.
    EXPECT_FALSE(page->detail()->showFeedback()) << "no prompt without the draw";
    changeMeeting(id, [](MeetingEntry& m) { m.showFeedbackPrompt = true; });
    MeetingDetail& detail = *page->detail();
    EXPECT_TRUE(detail.showFeedback());
    EXPECT_EQ(detail.rating(), "");

    // A first rating stores the rating, shows thanks and sends one event with thumbs_up and the
    // upper-case id without braces.
    detail.rate("thumbsUp");
    EXPECT_EQ(meeting(id).summaryRating, SummaryRating::ThumbsUp);
    EXPECT_TRUE(detail.showThanks());
    ASSERT_EQ(eventNames(), QStringList{"meeting_summary_feedback"});
    const QVariantMap sent = event("meeting_summary_feedback");
    EXPECT_EQ(sent.value("rating"), "thumbs_up");
    EXPECT_EQ(sent.value("meeting_id"), id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(sent.value("summarization_provider"), "anthropic");
    EXPECT_EQ(sent.value("summarization_model"), "claude-x");
    // The thanks message hides itself after a while, so this waits for it to go.
    ASSERT_TRUE(waitUntil([&] { return !detail.showThanks(); }));

    // Choosing the same thumb again clears the rating, hides thanks and sends no event.
    detail.rate("thumbsUp");
    EXPECT_EQ(meeting(id).summaryRating, std::nullopt) << "the chosen thumb again takes it back";
    EXPECT_FALSE(detail.showThanks());
    EXPECT_EQ(events.size(), 1) << "taking back sends nothing";
    // A new rating sends a second event. event() still returns the earlier thumbs_up event, while
    // the last entry holds thumbs_down.
    detail.rate("thumbsDown");
    EXPECT_EQ(detail.rating(), "thumbsDown");
    EXPECT_EQ(event("meeting_summary_feedback").value("rating"), "thumbs_up");
    EXPECT_EQ(events.last().second.value("rating"), "thumbs_down");
}

TEST_F(MeetingsPageFixture, CopyingPrefersTheFileAndFallsBackOnlyForRefusedPaths)
{
    const QUuid id = addMeeting(1);
    const MeetingSummary stored{"Gist", {"A"}, {}, {}, {}};
    // The file's text differs from the stored summary so each case shows which source was copied.
    writeFile(QDir(outputFolder()).filePath("Meetings/m/summary.md"), "# T\n\n> From file\n");
    struct Case {
        const char* name;
        std::optional<QString> path;
        std::optional<QString> copied;
    };
    // A relative path inside the output folder is read. A missing file copies nothing and has no
    // fallback. Climbing and absolute paths are never opened and fall back to the stored summary
    // as plain text.
    const Case cases[] = {
        {"the file", "Meetings/m/summary.md", "# T\n\n> From file\n"},
        {"a missing file copies nothing", "Meetings/m/gone.md", std::nullopt},
        {"a climbing path is never read", "Meetings/../Meetings/m/summary.md", "Gist\n\nKey Decisions:\n  - A"},
        {"an absolute path is never read", QDir(outputFolder()).filePath("Meetings/m/summary.md"),
         "Gist\n\nKey Decisions:\n  - A"},
        {"no path", std::nullopt, "Gist\n\nKey Decisions:\n  - A"},
    };
    changeMeeting(id, [&](MeetingEntry& m) {
        m.status.value = MeetingStatus::Completed{};
        m.summary = stored;
    });
    page->selectMeeting(id.toString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Presetting the clipboard lets the cases that copy nothing be told apart.
        QGuiApplication::clipboard()->setText("before");
        changeMeeting(id, [&](MeetingEntry& m) { m.summaryFilePath = c.path; });
        MeetingDetail& detail = *page->detail();
        // Waits for the previous case's copied flag to clear, so the check after copying reflects
        // this case.
        ASSERT_TRUE(waitUntil([&] { return !detail.copied(); }));
        detail.copySummary();
        if (c.copied) {
            // Copying finishes asynchronously, so this waits for the flag.
            ASSERT_TRUE(waitUntil([&] { return detail.copied(); }));
            EXPECT_EQ(QGuiApplication::clipboard()->text(), *c.copied);
        } else {
            // Waits a fixed 200 ms with an always-false predicate so that any late copy would
            // still show up.
            waitUntil([] { return false; }, std::chrono::milliseconds(200));
            EXPECT_FALSE(detail.copied());
            EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        }
    }
}

TEST_F(MeetingsPageFixture, ReadingAloudSpeaksTheTabsTextUnderItsOwnSource)
{
    const QUuid id = addMeeting(1);
    // The transcript keeps its Markdown marks when read aloud, while the summary file is stripped
    // of them.
    writeFile(workingFile(id, "transcript.txt"), "Raw **words** stay.");
    writeFile(QDir(outputFolder()).filePath("Meetings/m/summary.md"), "# Title\n\n> Gist\n\n## Key Decisions\n- **Ship**\n");
    changeMeeting(id, [&](MeetingEntry& m) {
        m.status.value = MeetingStatus::Completed{};
        // An empty title makes the source title "Meeting".
        m.title = "";
        m.transcriptFilePath = QUrl::fromLocalFile(workingFile(id, "transcript.txt"));
    });
    page->selectMeeting(id.toString());
    MeetingDetail* detail = page->detail();
    const QString idText = id.toString(QUuid::WithoutBraces).toUpper();

    struct Case {
        const char* name;
        QString tab;
        std::optional<MeetingSummary> summary;
        std::optional<QString> path;
        QString text;
    };
    // A stored summary wins over the file and is spoken as "Gist\n\nAction items. A. B". Without
    // one, the file is read with headings, quote, list and bold marks removed. Paths outside the
    // folder or climbing out of it give empty text.
    const Case cases[] = {
        {"the stored summary wins", "summary", MeetingSummary{"Gist", {}, {"A", "B"}, {}, {}}, "Meetings/m/summary.md",
         "Gist\n\nAction items. A. B"},
        {"the file, stripped", "summary", std::nullopt, "Meetings/m/summary.md", "Title\n\nGist\n\nKey Decisions\nShip\n"},
        {"a path outside is not read", "summary", std::nullopt, "/etc/hostname", ""},
        {"a climbing path is not read", "summary", std::nullopt, "../x.md", ""},
        {"the transcript as stored", "transcript", std::nullopt, std::nullopt, "Raw **words** stay."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changeMeeting(id, [&](MeetingEntry& m) {
            m.summary = c.summary;
            m.summaryFilePath = c.path;
        });
        page->setSelectedTab(c.tab);
        EXPECT_EQ(detail->readAloudText(), c.text);
        const TTSSource source = detail->readAloudSource();
        // The source id is the upper-case id, a dash and the tab, for example "<ID>-summary".
        EXPECT_EQ(source.id, idText + "-" + c.tab);
        EXPECT_EQ(source.kind, c.tab == "summary" ? TTSSource::Kind::meetingSummary : TTSSource::Kind::meetingTranscript);
        EXPECT_EQ(source.title, "Meeting");
    }

    page->setSelectedTab("summary");
    changeMeeting(id, [](MeetingEntry& m) { m.summary = MeetingSummary{"Gist", {}, {}, {}, {}}; });
    // One press plays "Gist". Switching tabs changes the source, so it no longer reads as playing.
    // Pressing again on the same summary source sends one stop call and ends playback.
    detail->pressReadAloud();
    ASSERT_EQ(playback.plays.size(), 1);
    EXPECT_EQ(playback.plays.first().first, "Gist");
    EXPECT_TRUE(detail->readAloudPlaying());
    page->setSelectedTab("transcript");
    EXPECT_FALSE(detail->readAloudPlaying()) << "the transcript is another source";
    page->setSelectedTab("summary");
    detail->pressReadAloud();
    EXPECT_EQ(playback.calls.count("stop"), 1);
    EXPECT_FALSE(detail->readAloudPlaying());
}

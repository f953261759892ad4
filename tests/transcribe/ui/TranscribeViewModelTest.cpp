// The transcriptions page over a real central state (SQLite store) and the
// real queue with a scripted recogniser: what the list and the detail panel
// show, and what reaches the queue.
#include "transcribe/ui/TranscribeFixture.h"
#include "transcribe/ui/TranscribeViewModel.h"
#include "views/UserFacingErrorPresenter.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

using wendle::test::waitUntil;

namespace {

class Page : public TranscribeFixture {
protected:
    void SetUp() override
    {
        TranscribeFixture::SetUp();
        // The page gets the state, the service, the recogniser, a stub metadata fetcher and an
        // event sink. The fetcher records each URL and throws fetchError when it is set; otherwise
        // it answers with the `title` field, a 125 s length and the URL itself. The sink records
        // each event with its properties.
        page = std::make_unique<TranscribeViewModel>(
            *state, *service, &recogniser,
            [this](QString url) -> QCoro::Task<MediaMetadata> {
                fetched.append(url);
                if (fetchError)
                    throw std::runtime_error(fetchError->toStdString());
                co_return MediaMetadata{title, 125.0, QStringLiteral("https://img.test/t.jpg"), QStringLiteral("Uploader"), url};
            },
            [this](const QString& event, const QVariantMap& properties) { events.append({event, properties}); });
    }

    void TearDown() override
    {
        page.reset();
        TranscribeFixture::TearDown();
    }

    // Reads one role across every row as strings, so booleans come back as "true" or "false" and a
    // whole column compares in one expectation.
    QStringList column(int role) const
    {
        QStringList values;
        for (int row = 0; row < page->rowCount(); ++row)
            values.append(page->data(page->index(row), role).toString());
        return values;
    }

    std::unique_ptr<TranscribeViewModel> page;
    QStringList fetched;
    std::optional<QString> fetchError;
    // Holds a colon, an underscore and punctuation, so the URL test can check the slug
    // "my-great-talk-part-2".
    QString title = QStringLiteral("My Great Talk: Part_2!");
    QList<std::pair<QString, QVariantMap>> events;
};

}  // namespace

TEST_F(Page, RowsFollowSectionsWithOneHeaderPerRunAndUpdateOnProgress)
{
    const auto done = stored(QStringLiteral("done.wav"), FileTranscriptionStatus::Completed{}, 1);
    const auto queued = stored(QStringLiteral("queued.wav"), FileTranscriptionStatus::Queued{}, 60 * 24);
    const auto failed = stored(QStringLiteral("failed.wav"), FileTranscriptionStatus::Failed{QStringLiteral("x")}, 2);
    const auto speakers = stored(QStringLiteral("speakers.wav"), FileTranscriptionStatus::Diarizing{}, 3);
    state->setFileTranscriptions({done, queued, failed, speakers});

    // Rows group by section: Active first, then Completed, then Failed, whatever the stored order.
    // The diarizing entry counts as Active and sits above the queued one. Names show without their
    // extension.
    EXPECT_EQ(column(TranscribeViewModel::NameRole), (QStringList{"speakers", "queued", "done", "failed"}));
    EXPECT_EQ(column(TranscribeViewModel::SectionRole), (QStringList{"Active", "Active", "Completed", "Failed"}));
    // Only the first row of each run of one section opens it with a header, so the two Active rows
    // give true then false.
    EXPECT_EQ(column(TranscribeViewModel::OpensSectionRole), (QStringList{"true", "false", "true", "true"}));
    EXPECT_EQ(column(TranscribeViewModel::DurationRole), (QStringList{"1:05", "1:05", "1:05", "1:05"}));
    // The queued entry can't be retranscribed; the completed, failed and diarizing ones can.
    EXPECT_EQ(column(TranscribeViewModel::CanRetranscribeRole), (QStringList{"true", "false", "true", "true"}));

    // list[3] is the diarizing "speakers" entry in stored order. Completing it leaves one Active
    // row, and the Completed header moves to the first of the two Completed rows.
    state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) {
        list[3].status.value = FileTranscriptionStatus::Completed{};
    });
    EXPECT_EQ(column(TranscribeViewModel::SectionRole), (QStringList{"Active", "Completed", "Completed", "Failed"}));
    EXPECT_EQ(column(TranscribeViewModel::OpensSectionRole), (QStringList{"true", "true", "false", "true"}));
}

TEST_F(Page, ProgressAndStatusChangesMoveRowsOneByOneWithoutAReset)
{
    const auto done = stored(QStringLiteral("done.wav"), FileTranscriptionStatus::Completed{}, 1);
    const auto working = stored(QStringLiteral("working.wav"), FileTranscriptionStatus::Processing{0.1}, 2);
    const auto queued = stored(QStringLiteral("queued.wav"), FileTranscriptionStatus::Queued{}, 3);
    state->setFileTranscriptions({done, working, queued});
    // Row order before any change, used below to find the "working" row by its name.
    const QStringList before = column(TranscribeViewModel::NameRole);

    QSignalSpy resets(page.get(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy changed(page.get(), &QAbstractItemModel::dataChanged);
    state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) {
        // Progress going from 0.1 to 0.6 keeps the row in place: one dataChanged, for that row
        // only, no reset, and the badge reads 60%.
        list[1].status.value = FileTranscriptionStatus::Processing{0.6};
    });
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changed.count(), 1) << "only the reporting row";
    // The signal's first argument is the top-left index of the change, and its row is where
    // "working" sat before, so the row did not move.
    EXPECT_EQ(changed.first().first().toModelIndex().row(), int(before.indexOf("working")));
    EXPECT_EQ(column(TranscribeViewModel::NameRole), before);
    EXPECT_EQ(column(TranscribeViewModel::BadgeTextRole)[before.indexOf("working")], "60%");

    // A finished job moves to its section; a removed one goes; a new one comes.
    state->modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) {
        // Three changes in one update: working completes, queued is removed and fresh is
        // prepended. The rows become fresh in Active, then done and working in Completed, still
        // without a reset.
        list[1].status.value = FileTranscriptionStatus::Completed{};
        list.removeAt(2);
        list.prepend(stored(QStringLiteral("fresh.wav"), FileTranscriptionStatus::Queued{}, 0));
    });
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(column(TranscribeViewModel::NameRole), (QStringList{"fresh", "done", "working"}));
    EXPECT_EQ(column(TranscribeViewModel::OpensSectionRole), (QStringList{"true", "true", "false"}));
}

TEST_F(Page, DetailPanelTransitions)
{
    auto older = stored(QStringLiteral("older.wav"), FileTranscriptionStatus::Queued{}, 10);
    auto newest = stored(QStringLiteral("newest.wav"), FileTranscriptionStatus::Completed{}, 1);
    state->setFileTranscriptions({newest, older});
    // The panel stays empty until the page has been shown, even with entries stored.
    EXPECT_EQ(page->detailMode(), QStringLiteral("empty"));

    // Appearing selects the first stored entry although the queued one is the top row.
    page->pageShown();
    EXPECT_EQ(page->selectedId(), text(newest.id));
    // SelectedRole marks only row 1, because the queued entry sits in Active above the selected
    // one.
    EXPECT_EQ(column(TranscribeViewModel::SelectedRole), (QStringList{"false", "true"}));

    // The add button remembers the shown entry; Escape returns to it.
    page->select(text(older.id));
    // Opening the wizard remembers "older"; escapeWizard restores it as the selection.
    page->openWizard();
    EXPECT_EQ(page->detailMode(), QStringLiteral("wizard"));
    page->escapeWizard();
    EXPECT_EQ(page->selectedId(), text(older.id));

    // A pending focus is taken up once; one naming nothing is only cleared.
    state->setPendingFileTranscriptionFocus(newest.id);
    // A pending focus selects its entry at once and is cleared. A focus on an unknown id is
    // cleared without changing the selection.
    EXPECT_EQ(page->selectedId(), text(newest.id));
    EXPECT_FALSE(state->pendingFileTranscriptionFocus());
    state->setPendingFileTranscriptionFocus(QUuid::createUuid());
    EXPECT_EQ(page->selectedId(), text(newest.id));
    EXPECT_FALSE(state->pendingFileTranscriptionFocus());

    // Removing another row keeps the selection; removing the selected one empties the panel.
    page->openWizard();
    page->escapeWizard();
    page->remove(text(older.id));
    EXPECT_EQ(page->selectedId(), text(newest.id));
    page->remove(text(newest.id));
    EXPECT_EQ(page->detailMode(), QStringLiteral("empty"));
    EXPECT_TRUE(page->isEmpty());
    // Removing the entry the wizard remembered also clears previousFileId.
    EXPECT_FALSE(page->previousFileId());
}

TEST_F(Page, EscapeFallsBackToTheWelcomePanelWhenTheRememberedEntryIsGone)
{
    auto a = stored(QStringLiteral("a.wav"), FileTranscriptionStatus::Completed{}, 1);
    auto b = stored(QStringLiteral("b.wav"), FileTranscriptionStatus::Completed{}, 2);
    state->setFileTranscriptions({a, b});
    page->select(text(a.id));
    page->openWizard();
    // Cancelling the remembered entry while the wizard shows clears previousFileId at once, so
    // Escape has nothing to return to and shows the empty panel.
    service->cancel(a.id);
    EXPECT_FALSE(page->previousFileId());
    page->escapeWizard();
    EXPECT_EQ(page->detailMode(), QStringLiteral("empty"));
}

TEST_F(Page, FilesWithoutAModelRaiseTheAlertWithItsFixAndQueueNothing)
{
    // With no model loaded, adding is refused before anything is queued. The alert carries the
    // noTranscriptionModel title for the current setup state, and nothing is stored.
    recogniser.loaded.reset();
    auto* alert = qobject_cast<UserFacingErrorPresenter*>(page->errorAlert());
    ASSERT_NE(alert, nullptr);
    const QString wav = wendle::test::makeSpeechMedia(QStringLiteral("speech.wav"));
    page->addFiles({QUrl::fromLocalFile(wav), QUrl::fromLocalFile(wav)});
    EXPECT_TRUE(alert->alertPresented());
    EXPECT_EQ(alert->alertTitle(), UserFacingError::noTranscriptionModel(state->modelSetupState()).title);
    EXPECT_TRUE(state->fileTranscriptions().isEmpty());

    // A model that failed to load: the alert offers to open the speech settings, and does.
    state->setModelSetupState(ModelSetupState::failed(QStringLiteral("broken")));
    auto failed = stored(QStringLiteral("f.wav"), FileTranscriptionStatus::Failed{QStringLiteral("x")}, 1);
    state->setFileTranscriptions({failed});
    // Cleared by hand, so the next check proves that retranscribe raises the alert again.
    alert->setAlertPresented(false);
    // Retranscribing is refused in the same way, and the entry stays Failed.
    page->retranscribe(text(failed.id), QStringLiteral("none"));
    EXPECT_TRUE(alert->alertPresented());
    EXPECT_TRUE(state->fileTranscriptions().first().status.is<FileTranscriptionStatus::Failed>());
    const QVariantList buttons = alert->alertButtons();
    ASSERT_FALSE(buttons.isEmpty());
    EXPECT_EQ(buttons.first().toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Open Speech Settings"));
    // Pressing the first button asks for navigation to settings with the Speech focus and closes
    // the alert.
    alert->pressAlert(0);
    EXPECT_TRUE(state->shouldNavigateToSettings());
    EXPECT_EQ(state->pendingSettingsFocus(), SettingsFocus::Speech);
    EXPECT_FALSE(alert->alertPresented());
}

// A cloud model chosen and its key never added: the picked file is kept,
// failed with the key to add; once the key is in, Retry transcribes it
// without the file being picked again.
TEST_F(Page, AFilePickedWhileTheCloudModelHasNoKeyIsKeptNamingTheKey)
{
    recogniser.loaded.reset();
    const QString missing = QStringLiteral("Groq API key is missing. Add it in Settings > Speech.");
    // A missing-key setup state is handled apart from a failed load. The file is kept as a Failed
    // entry whose error is the setup message, and no alert is raised.
    state->setModelSetupState(ModelSetupState::failedForMissingKey(missing));
    auto* alert = qobject_cast<UserFacingErrorPresenter*>(page->errorAlert());
    ASSERT_NE(alert, nullptr);

    const QString wav = wendle::test::makeSpeechMedia(QStringLiteral("speech.wav"));
    page->addFiles({QUrl::fromLocalFile(wav)});
    // Adding completes later, so the test waits for either outcome and then tells them apart
    // below.
    ASSERT_TRUE(waitUntil([&] { return !state->fileTranscriptions().isEmpty() || alert->alertPresented(); }))
        << "neither kept nor refused";
    EXPECT_FALSE(alert->alertPresented()) << alert->alertTitle().toStdString() << ": "
                                          << alert->alertMessage().toStdString();
    ASSERT_EQ(state->fileTranscriptions().size(), 1) << "the picked file is dropped";
    const FileTranscriptionEntry kept = state->fileTranscriptions().first();
    // The entry stores the file's absolute path as a file URL.
    EXPECT_EQ(kept.filePath, QUrl::fromLocalFile(QFileInfo(wav).absoluteFilePath()));
    const auto* failed = std::get_if<FileTranscriptionStatus::Failed>(&kept.status.value);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error, missing);
    EXPECT_EQ(page->selectedId(), text(kept.id)) << "the kept file is shown, with its Retry";

    // Anywhere else a model is needed, the same words: the key, not a download.
    const UserFacingError noModel = UserFacingError::noTranscriptionModel(state->modelSetupState());
    // For a missing-key state, noTranscriptionModel carries the key message itself and a title
    // that does not mention a failed load.
    EXPECT_EQ(noModel.message, missing);
    EXPECT_FALSE(noModel.title.contains(QStringLiteral("failed to load"))) << noModel.title.toStdString();

    // The key is added and the cloud model loads: Retry goes on with the file.
    recogniser.loaded = QStringLiteral("groq-whisper-large-v3");
    state->setModelSetupState(ModelSetupState::ready());
    // An empty profile string is passed. With a model now loaded, the retry goes through the queue
    // and the scripted recogniser completes it.
    page->retranscribe(text(kept.id), QString());
    EXPECT_FALSE(alert->alertPresented());
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && entry(kept.id)
                                       && entry(kept.id)->status.is<FileTranscriptionStatus::Completed>(); },
                          std::chrono::seconds(30)));
}

TEST_F(Page, AddedFilesTakeTheWizardProfileOnlyWhileItShowsAndRefusalsAreNamed)
{
    const QString wav = wendle::test::makeSpeechMedia(QStringLiteral("speech.wav"));
    // A plain text file, which adding must refuse as media.
    const QString notes = QDir(root).filePath(QStringLiteral("notes.txt"));
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just words\n");
    file.close();

    // pasteUrl opens the wizard, where Podcast is chosen. The drop holds the speech file twice,
    // the text file and a remote URL.
    page->pasteUrl();
    page->setSelectedProfile(QStringLiteral("podcast"));
    page->addFiles({QUrl::fromLocalFile(wav), QUrl::fromLocalFile(notes), QUrl(QStringLiteral("https://example.test/a.mp3")),
                    QUrl::fromLocalFile(wav)});

    // Waits for the refusal alert, then expects only the two speech files stored.
    ASSERT_TRUE(waitUntil([&] { return page->alertShown(); }));
    ASSERT_EQ(state->fileTranscriptions().size(), 2);
    // The newest entry is at index 0, so at(1) is the first file added.
    const auto& last = state->fileTranscriptions().at(0);
    const auto& first = state->fileTranscriptions().at(1);
    EXPECT_EQ(first.profile, AnalysisProfile::Podcast);
    EXPECT_EQ(last.profile, AnalysisProfile::Podcast) << "the whole drop, though the first file replaced the wizard";
    EXPECT_EQ(page->selectedId(), text(last.id));

    ASSERT_TRUE(page->alertShown());
    EXPECT_EQ(page->alertTitle(), QStringLiteral("Some files could not be added"));
    // One line per refused item, in drop order: "name: reason", with the local file named by its
    // file name and the URL by its full text. The reason must not be empty.
    const QStringList lines = page->alertMessage().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("notes.txt: "))) << lines[0].toStdString();
    EXPECT_GT(lines[0].size(), QStringLiteral("notes.txt: ").size());
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("https://example.test/a.mp3: "))) << lines[1].toStdString();

    // Both accepted files run through the scripted recogniser and end as Done.
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing(); }, std::chrono::seconds(30)));
    EXPECT_EQ(column(TranscribeViewModel::BadgeTextRole), (QStringList{"Done", "Done"}));
}

// A browser's recording states no length, so adding it means decoding it
// whole: that happens off the window thread, which goes on meanwhile, and the
// entry comes with the length the decoding found.
TEST_F(Page, AFileIsProbedOffTheWindowThreadAndARecordingWithoutALengthIsMeasured)
{
    // 55 copies of the 11 s clip (stream_loop 54) are encoded as Opus in WebM and written through
    // a pipe, so ffmpeg cannot go back and write a length into the file.
    const QString path = QDir(root).filePath(QStringLiteral("browser recording.webm"));
    QProcess ffmpeg;
    ffmpeg.setStandardOutputFile(path);
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-stream_loop", "54", "-i",
                                            wendle::test::testdataPath(QStringLiteral("audio/jfk.wav")), "-c:a", "libopus",
                                            "-f", "webm", "pipe:1"});
    ASSERT_TRUE(ffmpeg.waitForFinished(120'000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();

    page->addFiles({QUrl::fromLocalFile(path)});
    // Checked straight after addFiles returns: the entry is not there yet, which shows the call
    // did not wait for the probe.
    EXPECT_TRUE(state->fileTranscriptions().isEmpty()) << "probed on the window thread";
    EXPECT_FALSE(page->alertShown());
    ASSERT_TRUE(waitUntil([&] { return !state->fileTranscriptions().isEmpty() || page->alertShown(); },
                          std::chrono::seconds(60)));
    ASSERT_FALSE(page->alertShown()) << page->alertMessage().toStdString();
    const FileTranscriptionEntry& entry = state->fileTranscriptions().first();
    EXPECT_EQ(entry.fileName, QStringLiteral("browser recording.webm"));
    // 55 × 11 = 605 s, found by decoding, within half a second.
    EXPECT_NEAR(entry.duration, 55 * 11.0, 0.5);
    EXPECT_EQ(page->selectedId(), text(entry.id));
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing(); }, std::chrono::seconds(120)));
}

TEST_F(Page, LinkPreviewAndStartBuildTheUrlEntry)
{
    page->openWizard();
    page->setUrlInput(QStringLiteral("  https://video.test/watch?v=1\t"));
    page->setSelectedProfile(QStringLiteral("general"));
    page->fetchMetadata();
    ASSERT_TRUE(waitUntil([&] { return !page->isFetchingMetadata(); }));
    // The fetcher got the link trimmed and was called once, while the field below keeps the text
    // as typed.
    EXPECT_EQ(fetched, (QStringList{"https://video.test/watch?v=1"}));
    EXPECT_EQ(page->urlInput(), QStringLiteral("  https://video.test/watch?v=1\t"));
    // 125 s formats as 2:05.
    EXPECT_EQ(page->metadata().value(QStringLiteral("duration")).toString(), QStringLiteral("2:05"));

    page->startUrlTranscription();
    // Starting builds a URL entry from the preview: the title slugged as its name, the preview's
    // length, and grammar correction off. The link field, the preview and the profile ("none") are
    // reset, and a media_enqueued event names the chosen profile.
    ASSERT_EQ(state->fileTranscriptions().size(), 1);
    const FileTranscriptionEntry& e = state->fileTranscriptions().first();
    EXPECT_EQ(e.fileName, QStringLiteral("my-great-talk-part-2"));
    EXPECT_EQ(e.profile, AnalysisProfile::General);
    EXPECT_EQ(e.duration, 125.0);
    EXPECT_FALSE(e.grammarCorrectionEnabled);
    ASSERT_TRUE(std::holds_alternative<MediaSource::Url>(e.source.value));
    EXPECT_EQ(std::get<MediaSource::Url>(e.source.value).originalURL, QStringLiteral("https://video.test/watch?v=1"));
    EXPECT_EQ(page->selectedId(), text(e.id));
    EXPECT_TRUE(page->urlInput().isEmpty());
    EXPECT_TRUE(page->metadata().isEmpty());
    EXPECT_EQ(page->selectedProfile(), QStringLiteral("none"));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().first, QStringLiteral("media_enqueued"));
    EXPECT_EQ(events.last().second.value(QStringLiteral("profile")).toString(), QStringLiteral("general"));
}

TEST_F(Page, ClosingThePreviewEmptiesTheLinkButKeepsTheProfile)
{
    page->openWizard();
    page->setSelectedProfile(QStringLiteral("podcast"));
    page->setUrlInput(QStringLiteral("https://video.test/watch?v=2"));
    page->fetchMetadata();
    ASSERT_TRUE(waitUntil([&] { return !page->isFetchingMetadata(); }));
    ASSERT_FALSE(page->metadata().isEmpty());
    // Closing the preview drops the link, the preview and any error, but not the chosen profile,
    // and the wizard stays open.
    page->closePreview();
    EXPECT_TRUE(page->metadata().isEmpty());
    EXPECT_TRUE(page->urlInput().isEmpty());
    EXPECT_TRUE(page->metadataError().isEmpty());
    EXPECT_EQ(page->selectedProfile(), QStringLiteral("podcast"));
    EXPECT_EQ(page->detailMode(), QStringLiteral("wizard"));
}

TEST_F(Page, TitleWithNothingToSlugNamesTheEntryByAShortId)
{
    // A title of only Japanese characters gives nothing to slug, so the name falls back to
    // "media-" followed by eight uppercase hex digits.
    title = QString::fromUtf8("日本語のタイトル");
    page->pasteUrl();
    page->setUrlInput(QStringLiteral("https://video.test/jp"));
    page->fetchMetadata();
    ASSERT_TRUE(waitUntil([&] { return !page->isFetchingMetadata(); }));
    page->startUrlTranscription();
    ASSERT_EQ(state->fileTranscriptions().size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^media-[0-9A-F]{8}$")).match(state->fileTranscriptions().first().fileName).hasMatch())
        << state->fileTranscriptions().first().fileName.toStdString();
}

TEST_F(Page, FailedPreviewShowsTheReasonAndReportsTheDomain)
{
    const struct {
        const char* input;
        const char* domain;
    } cases[] = {{"https://media.test/x", "media.test"}, {"not a link", "unknown"}};
    for (const auto& c : cases) {
        fetchError = QStringLiteral("The provided URL is not supported by yt-dlp.");
        page->setUrlInput(QLatin1String(c.input));
        page->fetchMetadata();
        ASSERT_TRUE(waitUntil([&] { return !page->isFetchingMetadata(); }));
        // The fetch error's text is shown as it came, and no preview is kept.
        EXPECT_EQ(page->metadataError(), *fetchError);
        EXPECT_TRUE(page->metadata().isEmpty());
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last().first, QStringLiteral("url_metadata_fetch_failed"));
        EXPECT_EQ(events.last().second.value(QStringLiteral("url_domain")).toString(), QLatin1String(c.domain));
    }
    // Starting needs a preview.
    page->startUrlTranscription();
    EXPECT_TRUE(state->fileTranscriptions().isEmpty());
}

TEST_F(Page, MissingKeyWarningFollowsTheSummaryProvider)
{
    QList<CanonicalProvider> asked;
    // A stub key lookup that records each provider asked and finds a key only for OpenRouter.
    page->setKeyPresence([&](CanonicalProvider provider) {
        asked.append(provider);
        return provider == CanonicalProvider::openrouter;
    });
    const struct {
        const char* provider;
        const char* profile;
        const char* warning;
    } cases[] = {
        {"openai", "general", "No API key for OpenAI"},
        {"anthropic", "podcast", "No API key for Anthropic (Claude)"},
        {"openrouter", "general", ""},
        {"ollama", "general", ""},
        {"not-a-provider", "general", "No API key for OpenAI"},
        {"anthropic", "none", ""},
    };
    // For each case the provider setting changes, the page is shown again and then the profile is
    // set. A warning needs a provider without a key and a profile other than none. Ollama gets no
    // warning although the stub has no key for it, and an unknown provider is treated as OpenAI.
    for (const auto& c : cases) {
        state->setSummarizationProvider(QLatin1String(c.provider));
        page->pageShown();
        page->setSelectedProfile(QLatin1String(c.profile));
        EXPECT_EQ(page->llmKeyWarning(), QLatin1String(c.warning)) << c.provider << " " << c.profile;
    }
    // Shows the warnings came from the installed lookup rather than from stored keys.
    EXPECT_FALSE(asked.isEmpty());
}

#include "SampleRecords.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "engines/whisper/TestModel.h"

#include <QDir>

namespace {

QList<TranscriptionEntry> dictations(const QDateTime& now)
{
    const QStringList texts = {
        QStringLiteral("Remind me to send the quarterly report to Dana before Friday."),
        QStringLiteral("The new onboarding flow cut sign-up time in half."),
        QStringLiteral("Let's move the design review to Thursday at three."),
        QStringLiteral("Draft a reply thanking the team for the launch."),
        QStringLiteral("Buy oat milk, coffee beans and a birthday card."),
        QStringLiteral("Summarise the customer interviews into three themes."),
    };
    QList<TranscriptionEntry> history;
    for (int day = 40; day >= 0; --day) {
        for (int i = 0; i < (day * 7) % 4 + (day < 3 ? 2 : 0); ++i) {
            const QDateTime at = now.addDays(-day).addSecs(-3600 * (i + 1));
            history.append({QUuid::createUuid(), texts.at((day + i) % texts.size()), QStringLiteral("whisper-tiny.en"), at,
                            4.0 + i, QStringLiteral("en")});
        }
    }
    return history;
}

MeetingEntry meeting(const QDateTime& now)
{
    MeetingEntry m;
    m.id = QUuid::createUuid();
    m.title = QStringLiteral("Weekly product sync");
    m.date = now.addSecs(-5400);
    m.duration = 1860;
    m.status.value = MeetingStatus::Completed{};
    m.processingProgress = 1;
    m.summary = MeetingSummary{QStringLiteral("The team agreed to ship the new editor on Friday."),
                               {QStringLiteral("Ship the editor on Friday"), QStringLiteral("Keep the old export for a month")},
                               {QStringLiteral("Ana: finish the release notes"), QStringLiteral("Leo: check the crash reports")},
                               {},
                               {QStringLiteral("Do we need legal review for the new terms?")}};
    m.language = QStringLiteral("en");
    m.stage = MeetingStage::Completed;
    return m;
}

FileTranscriptionEntry transcription(const QDateTime& now, const QString& dataFolder)
{
    FileTranscriptionEntry e;
    e.id = QUuid::createUuid();
    e.fileName = QStringLiteral("design-podcast-episode-12.mp3");
    e.fileSize = 18'400'000;
    e.duration = 1425;
    e.dateAdded = now.addSecs(-7200);
    e.status.value = FileTranscriptionStatus::Completed{};
    e.source.value = MediaSource::LocalFile{QDir(dataFolder).filePath("design-podcast-episode-12.mp3")};
    e.segments = {{QUuid::createUuid(), 0, 6, QStringLiteral("Welcome back to the show, today we talk about calm software."),
                   QStringLiteral("Welcome back to the show, today we talk about calm software."), std::nullopt},
                  {QUuid::createUuid(), 6, 13, QStringLiteral("Good tools get out of the way and let you think."),
                   QStringLiteral("Good tools get out of the way and let you think."), std::nullopt}};
    e.profile = AnalysisProfile::Podcast;
    MediaAnalysis analysis;
    analysis.oneLiner = QStringLiteral("Two designers on why calm software wins.");
    analysis.keyPoints = QStringList{QStringLiteral("Good tools get out of the way"),
                                     QStringLiteral("Notifications should wait for a pause")};
    analysis.topics = QStringList{QStringLiteral("Design"), QStringLiteral("Focus"), QStringLiteral("Tools")};
    analysis.keyQuotes = QStringList{QStringLiteral("Good tools get out of the way and let you think.")};
    e.analysis = analysis;
    return e;
}

// The same show's next episode, transcribed but not analysed, and a recording
// that failed: the page's other two faces.
QList<FileTranscriptionEntry> moreTranscriptions(const FileTranscriptionEntry& first)
{
    FileTranscriptionEntry skipped = first;
    skipped.id = QUuid::createUuid();
    skipped.fileName = QStringLiteral("design-podcast-episode-13.mp3");
    skipped.dateAdded = first.dateAdded.addSecs(-3600);
    skipped.analysis.reset();
    FileTranscriptionEntry failed = first;
    failed.id = QUuid::createUuid();
    failed.fileName = QStringLiteral("street-interview.m4a");
    failed.dateAdded = first.dateAdded.addSecs(-7200);
    failed.profile = AnalysisProfile::None;
    failed.analysis.reset();
    failed.segments.clear();
    failed.status.value = FileTranscriptionStatus::Failed{QStringLiteral("The audio track could not be decoded.")};
    return {skipped, failed};
}

NoteEntry note(const QDateTime& now)
{
    return NoteEntry{QUuid::createUuid(),
                     QStringLiteral("Ideas for the spring campaign"),
                     QStringLiteral("Ideas for the spring campaign: short videos of real customers, a referral bonus, "
                                    "and a guide to dictating long documents."),
                     now.addSecs(-3000),
                     now.addSecs(-2400),
                     42.0,
                     QStringLiteral("en"),
                     {}};
}

}  // namespace

void writeSampleRecords(const QString& dataFolder, const QString& appearance, const QString& appVersion)
{
    QDir().mkpath(dataFolder);
    DefaultsStore store(QDir(dataFolder).filePath("defaults.sqlite3"));
    const QString modelFolder = QDir(dataFolder).filePath("Models/Whisper/tiny.en");
    QDir().mkpath(modelFolder);
    wendle::whisper::test::writeTestModel(wendle::whisper::test::TestModelRecipe{}, modelFolder.toStdString(), "ggml-tiny.en.bin");
    store.setDictionary("downloadedModelPaths", {{"whisper-tiny.en", modelFolder}});
    store.setString("selectedModelId", "whisper-tiny.en");
    store.setString("appearanceMode", appearance);

    const QDateTime now = QDateTime::currentDateTime();
    AppState::Options options;
    options.store = &store;
    AppState state(std::move(options));
    state.setTranscriptionHistory(dictations(now));
    state.saveTranscriptionHistory();
    state.setMeetings({meeting(now)});
    state.saveMeetings();
    const FileTranscriptionEntry podcast = transcription(now, dataFolder);
    state.setFileTranscriptions(QList<FileTranscriptionEntry>{podcast} + moreTranscriptions(podcast));
    state.saveFileTranscriptionsNow();
    state.addNote(note(now));
    state.setHasCompletedOnboarding(true);
    state.setLastSeenWhatsNewVersion(appVersion);
}

/*
 * Fills an app data folder for one screenshot state. writeSampleRecords sets the defaults store
 * (model choice, appearance, a free API port, and the voice in the long-texts state). It then
 * builds every record relative to the current time, adjusts them for the state, and saves them
 * through an AppState bound to that store. The helpers in the anonymous namespace only build
 * values, except keepClips and writeLongNamedVoice, which write files. meetingTitle and
 * longNamedTranscription give the tour the names it looks for, from the same code that sets them.
 */
#include "SampleRecords.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "dictation/DictationAudioStore.h"
#include "engines/whisper/TestModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Days 40 down to 0 get (day * 7) % 4 entries, plus two on days 0 to 2: day 0 gets 2, day 1 gets
// 5, day 2 gets 4, day 3 gets 1 and day 4 none. The oldest day is appended first, so the list ends
// with day 0's entries.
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
            // Each entry sits (i + 1) hours before the same clock time `day` days back, and the
            // texts rotate by (day + i) % 6; for example, day 1 with i 4 takes the sixth text.
            const QDateTime at = now.addDays(-day).addSecs(-3600 * (i + 1));
            history.append({QUuid::createUuid(), texts.at((day + i) % texts.size()), QStringLiteral("whisper-tiny.en"), at,
                            4.0 + i, QStringLiteral("en")});
        }
    }
    return history;
}

// Dated 90 minutes before now and marked completed with its summary filled in; its title is the
// one-model title that meetingTitle also gives the tour.
MeetingEntry meeting(const QDateTime& now, const QString& dataFolder)
{
    MeetingEntry m;
    m.id = QUuid::createUuid();
    m.title = meetingTitle(TourState::oneModel);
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
    // A meeting record without its recording's path does not load, and the page would show none.
    m.audioFilePath = QUrl::fromLocalFile(QDir(dataFolder).filePath(QStringLiteral("Meetings/audio.wav")));
    return m;
}

// Added two hours before now, completed and analysed under the podcast profile; its one-liner is
// the text by which the tour finds it in the list.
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
    // The copies keep the first entry's source, segments and profile unless cleared below; each
    // gets a new id and a dateAdded one or two hours before the first's.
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
    // With no segments and a Failed status that carries its message, this entry shows the failed
    // face.
    failed.segments.clear();
    failed.status.value = FileTranscriptionStatus::Failed{QStringLiteral("The audio track could not be decoded.")};
    return {skipped, failed};
}

// The long-texts state's newest transcription: not analysed, so its list row
// and its page carry its long file name.
FileTranscriptionEntry longNamed(const FileTranscriptionEntry& first)
{
    // Ten minutes newer than the first and without analysis. longNamedTranscription calls this on
    // an empty entry and takes its displayName, so the name the tour clicks comes from the
    // fileName set here.
    FileTranscriptionEntry entry = first;
    entry.id = QUuid::createUuid();
    entry.fileName = QStringLiteral(
        "all-hands-recording-2026-03-14-product-roadmap-hiring-plan-and-questions-from-the-floor-full-unedited.m4a");
    entry.dateAdded = first.dateAdded.addSecs(600);
    entry.analysis.reset();
    return entry;
}

// Created 50 minutes before now and updated 40 minutes before now; the title comes from the
// caller, and lengthen may replace it.
NoteEntry note(const QDateTime& now, const QString& title)
{
    return NoteEntry{QUuid::createUuid(),
                     title,
                     QStringLiteral("Ideas for the spring campaign: short videos of real customers, a referral bonus, "
                                    "and a guide to dictating long documents."),
                     now.addSecs(-3000),
                     now.addSecs(-2400),
                     42.0,
                     QStringLiteral("en"),
                     {}};
}

// Two words always, the first with two alternatives and the second with none; the long-texts state
// adds a third with long alternatives.
PersonalDictionary dictionary(const QDateTime& now, bool longWords)
{
    PersonalDictionary words;
    words.add({QUuid::createUuid(), QStringLiteral("Wendle"), QStringList{QStringLiteral("wendel"), QStringLiteral("windle")},
               std::nullopt, now});
    words.add({QUuid::createUuid(), QStringLiteral("Kubernetes"), std::nullopt, std::nullopt, now});
    if (longWords)
        words.add({QUuid::createUuid(), QStringLiteral("Interdepartmental Knowledge-Management Steering Committee"),
                   QStringList{QStringLiteral("inter departmental knowledge management steering committee"),
                               QStringLiteral("the steering committee for knowledge management across departments")},
                   std::nullopt, now});
    return words;
}

// A title of exactly `length` characters, words cut where the length ends.
QString titleOfLength(int length)
{
    const QString words = QStringLiteral(
        "Notes from the quarterly planning offsite about the customer onboarding journey, the pricing page "
        "experiments, hiring for the support team in three new time zones, and what we learned from the beta ");
    QString title;
    // Repeats the phrase until there are at least `length` characters, then cuts; a length of zero
    // or less leaves the title empty.
    while (title.size() < length)
        title += words;
    return title.left(length);
}

// The long-texts state: the newest record of each kind gets a title, name or
// text far longer than the sample's.
void lengthen(QList<TranscriptionEntry>& history, MeetingEntry& meeting, NoteEntry& note)
{
    // history must not be empty. dictations always gives day 0 two entries, so last() is day 0's
    // second entry, two hours before now.
    history.last().text = QStringLiteral(
        "Here is the plan for next week, in order. On Monday we freeze the release branch and hand the build to the "
        "support team, who will run through the checklist with the three largest customers before lunch. On Tuesday "
        "the documentation goes live together with the migration guide, the short video and the updated pricing "
        "page; marketing sends the announcement only after all four are checked. Wednesday and Thursday are for "
        "fixes that come back from the field, and on Friday we hold the retrospective and decide what the next "
        "quarter's first milestone is. Anything that does not fit goes to the parking lot document.");
    meeting.title = meetingTitle(TourState::longTexts);
    note.title = titleOfLength(200);
}

// Two seconds of a quiet tone, for each of the newest `count` dictations.
void keepClips(const QString& dataFolder, const QList<TranscriptionEntry>& history, int count)
{
    // 2 * 16000 samples make two seconds at 16 kHz: a 220 Hz sine at a tenth of full scale.
    constexpr int rate = 16000;
    std::vector<float> tone(2 * rate);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.1f * float(std::sin(2.0 * std::numbers::pi * 220.0 * double(i) / rate));
    const DictationAudioStore clips(QDir(dataFolder).filePath("DictationAudio"));
    // Starts at size - count, clamped to 0, so a count larger than the history saves a clip for
    // every entry; each clip is stored under its dictation's id.
    for (qsizetype i = std::max<qsizetype>(0, history.size() - count); i < history.size(); ++i)
        clips.save(tone, history.at(i).id);
}

// Used both as the extra language file's name under lang/ and as the default voice id that the
// long-texts store names.
const QString kLongVoiceId = QStringLiteral("en-x-wendle-long");

}  // namespace

QString writeLongNamedVoice(const QString& folder)
{
    QString system;
    // The first candidate that is a directory wins; later candidates are skipped once system is
    // set.
    for (const QString& candidate : {QStringLiteral("/usr/lib/x86_64-linux-gnu/espeak-ng-data"),
                                     QStringLiteral("/usr/lib/aarch64-linux-gnu/espeak-ng-data"),
                                     QStringLiteral("/usr/share/espeak-ng-data")})
        if (QFileInfo(candidate).isDir() && system.isEmpty())
            system = candidate;
    // With no eSpeak NG data found, nothing is written, and the empty result tells the caller to
    // leave the data path unset.
    if (system.isEmpty())
        return {};
    // eSpeak NG's own data, linked, with one more language file beside its own.
    const QDir data(QDir(folder).filePath(QStringLiteral("espeak-ng-data")));
    // lang is made a real directory rather than a link, so the extra file can be written beside
    // the linked system files; every other top-level entry is linked as it stands.
    QDir().mkpath(data.filePath(QStringLiteral("lang")));
    for (const QFileInfo& entry : QDir(system).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (entry.fileName() != QLatin1String("lang"))
            QFile::link(entry.filePath(), data.filePath(entry.fileName()));
    for (const QFileInfo& entry : QDir(system + QStringLiteral("/lang")).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QFile::link(entry.filePath(), data.filePath(QStringLiteral("lang/") + entry.fileName()));
    // Written only after the links, into the new lang directory; if the file cannot be opened, the
    // function returns empty and leaves the links in place.
    QFile voice(data.filePath(QStringLiteral("lang/") + kLongVoiceId));
    if (!voice.open(QIODevice::WriteOnly))
        return {};
    voice.write("name English (Great Britain, Received Pronunciation, read slowly for long documents and audiobooks)\n"
                "language en-gb-x-wendle\nlanguage en 9\ntranslator en\ndictionary en\nphonemes en-rp\n");
    return folder;
}

QString longNamedTranscription() { return longNamed(FileTranscriptionEntry{}).displayName(); }

// Only longTexts gets the long title; every other state, oneModel included, gets the short one.
QString meetingTitle(TourState state)
{
    if (state == TourState::longTexts)
        return QStringLiteral(
            "Quarterly planning offsite with product, design, engineering and customer success: roadmap for the "
            "second half, hiring and the support rota");
    return QStringLiteral("Weekly product sync");
}

// The order here is the order in which the parameterised tour is instantiated.
const QList<TourState>& allTourStates()
{
    static const QList<TourState> states = {TourState::noModel,         TourState::oneModel,   TourState::downloading,
                                            TourState::cloudWithoutKey, TourState::audioClips, TourState::longTexts};
    return states;
}

QString stateName(TourState state)
{
    switch (state) {
    case TourState::noModel: return QStringLiteral("no-model");
    case TourState::oneModel: return QStringLiteral("one-model");
    case TourState::downloading: return QStringLiteral("downloading");
    case TourState::cloudWithoutKey: return QStringLiteral("cloud-no-key");
    case TourState::audioClips: return QStringLiteral("audio-clips");
    case TourState::longTexts: return QStringLiteral("long-texts");
    }
    // Reached only for a value outside the six named states, which gets an empty name.
    return {};
}

void writeSampleRecords(const QString& dataFolder, const QString& appearance, const QString& appVersion,
                        TourState tourState)
{
    QDir().mkpath(dataFolder);
    DefaultsStore store(QDir(dataFolder).filePath("defaults.sqlite3"));
    // Only these three states get an on-device model. cloudWithoutKey selects a cloud model id
    // with nothing downloaded, and noModel and downloading select nothing.
    const bool withModel = tourState == TourState::oneModel || tourState == TourState::audioClips ||
                           tourState == TourState::longTexts;
    if (tourState == TourState::cloudWithoutKey) {
        store.setString("selectedModelId", QStringLiteral("openai-gpt-transcribe"));
    } else if (withModel) {
        const QString modelFolder = QDir(dataFolder).filePath("Models/Whisper/tiny.en");
        QDir().mkpath(modelFolder);
        // A generated test model file lands in Models/Whisper/tiny.en, and its folder is recorded
        // under the same id that becomes the selected model.
        wendle::whisper::test::writeTestModel(wendle::whisper::test::TestModelRecipe{}, modelFolder.toStdString(),
                                              "ggml-tiny.en.bin");
        store.setDictionary("downloadedModelPaths", {{"whisper-tiny.en", modelFolder}});
        store.setString("selectedModelId", QStringLiteral("whisper-tiny.en"));
    }
    store.setString("appearanceMode", appearance);
    // Tours run side by side: each app's local API listens on a port of its own.
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The probe closes when this function returns,
    // which leaves the port free for the app; if listening fails, no port is stored.
    if (probe.listen(QHostAddress::LocalHost, 0))
        store.setInteger("apiServerPort", probe.serverPort());
    if (tourState == TourState::longTexts)
        store.setString("tts.defaultVoiceID", kLongVoiceId);

    // Local current time, so every record's relative age looks the same whenever the store is
    // written.
    const QDateTime now = QDateTime::currentDateTime();
    QList<TranscriptionEntry> history = dictations(now);
    MeetingEntry weekly = meeting(now, dataFolder);
    FileTranscriptionEntry podcast = transcription(now, dataFolder);
    NoteEntry idea = note(now, QStringLiteral("Ideas for the spring campaign"));
    if (tourState == TourState::longTexts)
        lengthen(history, weekly, idea);
    if (tourState == TourState::audioClips) {
        // One of them a dictation the cloud model could not transcribe offline.
        TranscriptionEntry& failed = history[history.size() - 2];
        failed.text.clear();
        failed.modelId = QStringLiteral("openai-gpt-transcribe");
        failed.failure = QStringLiteral("Can't reach OpenAI. Check your internet connection.");
        keepClips(dataFolder, history, 5);
    }

    AppState::Options options;
    options.store = &store;
    // store is declared before state, so it outlives the AppState that points at it.
    AppState state(std::move(options));
    state.setTranscriptionHistory(history);
    state.saveTranscriptionHistory();
    state.setMeetings({weekly});
    state.saveMeetings();
    // The order is the podcast, then the skipped and failed copies; the long-texts state puts the
    // long-named entry in front.
    QList<FileTranscriptionEntry> transcriptions = QList<FileTranscriptionEntry>{podcast} + moreTranscriptions(podcast);
    if (tourState == TourState::longTexts)
        transcriptions.prepend(longNamed(podcast));
    state.setFileTranscriptions(transcriptions);
    state.saveFileTranscriptionsNow();
    state.addNote(idea);
    state.setPersonalDictionary(dictionary(now, tourState == TourState::longTexts));
    state.setHasCompletedOnboarding(true);
    state.setLastSeenWhatsNewVersion(appVersion);
}

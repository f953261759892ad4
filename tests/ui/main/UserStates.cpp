/*
 * Seeds the app's data folder before a launch so the binary starts in a given user state. Settings
 * are written straight into the SQLite defaults store at storePath. Records go through a central
 * AppState over that same store, so the app's own save calls write them. Each helper opens and
 * closes its own store, so they can be chained, as the tests do after writeFreshStore.
 * StallingModelHub is a local server whose fallback answers any request with a zero-filled body
 * cut short, so a model download can start and then stall.
 */
#include "UserStates.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "dictation/DictationAudioStore.h"
#include "engines/whisper/TestModel.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>

#include <cmath>
#include <vector>

namespace userstates {

namespace {

QString storePath() { return QDir(dataFolder()).filePath(QStringLiteral("defaults.sqlite3")); }

// Runs `change` on the central state over the store, which saves what it sets.
template <typename Change>
void withState(Change change)
{
    // The store is declared before the state, so it is destroyed after it, and the state never
    // outlives the store it points at.
    DefaultsStore store(storePath());
    AppState::Options options;
    options.store = &store;
    AppState state(std::move(options));
    change(state);
}

// Repeats the text and then trims it to the exact length. For example, "ab" with 5 grows to
// "ababab", and left(5) gives "ababa".
QString repeatedTo(const QString& text, int length)
{
    QString out;
    while (out.size() < length)
        out += text;
    return out.left(length);
}

}  // namespace

QString dataFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("Wendle"));
}

void writeFreshStore(const QString& appVersion, const QString& appearance)
{
    // The folder must exist before the store file can be created in it.
    QDir().mkpath(dataFolder());
    DefaultsStore store(storePath());
    store.setString("appearanceMode", appearance);
    store.setBool("hasCompletedOnboarding", true);
    store.setString("lastSeenWhatsNewVersion", appVersion);
}

void addLocalModel()
{
    // The model file goes under Models/Whisper/tiny.en. Its path is then recorded for the id
    // whisper-tiny.en and that id is selected, so the store names a model that is on disk.
    const QString folder = QDir(dataFolder()).filePath(QStringLiteral("Models/Whisper/tiny.en"));
    QDir().mkpath(folder);
    const std::string model =
        wendle::whisper::test::writeTestModel(wendle::whisper::test::TestModelRecipe{}, folder.toStdString(), "ggml-tiny.en.bin");
    DefaultsStore store(storePath());
    store.setDictionary("downloadedModelPaths", {{"whisper-tiny.en", QString::fromStdString(model)}});
    store.setString("selectedModelId", "whisper-tiny.en");
}

void selectCloudModelWithoutKey()
{
    DefaultsStore store(storePath());
    // A cloud model is chosen and selected while no key for it is stored.
    store.setString("cloudSpeechSelectedProvider", "groq");
    store.setString("cloudSpeechSelectedModelId", "groq-whisper-large-v3");
    store.setString("selectedModelId", "groq-whisper-large-v3");
}

QString cloudFallbackNotice()
{
    // LongNamesAndTexts waits for a label with exactly this text after launch.
    return QStringLiteral("Cloud speech model couldn't load (Groq API key is missing. Add it in Settings > Speech.). "
                          "Switched to Whisper Tiny (English).");
}

void addDictationsWithClips(int count, double seconds)
{
    DictationAudioStore clips(QDir(dataFolder()).filePath(QStringLiteral("DictationAudio")));
    // 16000 samples a second: 10.9 seconds gives 174400 samples, and the cast drops any fraction
    // of a sample.
    std::vector<float> samples(size_t(seconds * 16000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * float(std::sin(double(i) * 2 * M_PI * 440 / 16000));
    QList<TranscriptionEntry> history;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        const QUuid id = QUuid::createUuid();
        // The clip is saved under the entry's id, and the history entry below carries the same id,
        // which ties the two together.
        clips.save(samples, id);
        // Entries step back ten minutes each: i = 0 is 600 s ago, i = 1 is 1200 s ago.
        history.append({id, QStringLiteral("Let's move the design review to Thursday at three."),
                        QStringLiteral("whisper-tiny.en"), now.addSecs(-600 * (i + 1)), seconds, QStringLiteral("en")});
    }
    withState([&](AppState& state) {
        // Retention is set before the history is set and saved.
        state.setRetainDictationAudio(true);
        state.setTranscriptionHistory(history);
        state.saveTranscriptionHistory();
    });
}

void addLongRecords()
{
    const QDateTime now = QDateTime::currentDateTime();
    // A 200-character title, used both as the note's title and at the start of its body.
    const QString title = repeatedTo(QStringLiteral("Quarterly planning notes for the spring campaign and the budget review "), 200);
    withState([&](AppState& state) {
        state.setTranscriptionHistory({{QUuid::createUuid(),
                                        repeatedTo(QStringLiteral("A long dictation that goes on about the launch plan. "), 900),
                                        QStringLiteral("whisper-tiny.en"), now.addSecs(-300), 48.0, QStringLiteral("en")}});
        state.saveTranscriptionHistory();

        MeetingEntry meeting;
        meeting.id = QUuid::createUuid();
        meeting.title = repeatedTo(QStringLiteral("Cross-team sync on the onboarding redesign, pricing and the partner launch "), 160);
        meeting.date = now.addSecs(-5400);
        meeting.duration = 3725;
        meeting.status.value = MeetingStatus::Completed{};
        meeting.processingProgress = 1;
        meeting.summary = MeetingSummary{
            repeatedTo(QStringLiteral("The team agreed to ship the new editor on Friday and to keep the old export. "), 400),
            {repeatedTo(QStringLiteral("Ship the editor on Friday after the last review of the release notes "), 180),
             QStringLiteral("Keep the old export for a month")},
            {QStringLiteral("Ana: finish the release notes"),
             repeatedTo(QStringLiteral("Leo: check the crash reports from the beta and write up what he finds "), 170)},
            {},
            {QStringLiteral("Do we need legal review for the new terms?")}};
        meeting.language = QStringLiteral("en");
        meeting.stage = MeetingStage::Completed;
        // A meeting record without its recording's path does not load, and the page would show none.
        meeting.audioFilePath = QUrl::fromLocalFile(QDir(dataFolder()).filePath(QStringLiteral("Meetings/audio.wav")));
        // The meeting, the file transcription and the dictation are each set and then saved
        // through the state's own save calls.
        state.setMeetings({meeting});
        state.saveMeetings();

        FileTranscriptionEntry file;
        file.id = QUuid::createUuid();
        file.fileName = repeatedTo(QStringLiteral("interview-with-the-design-team-about-calm-software-"), 150) + QStringLiteral(".mp3");
        file.fileSize = 18'400'000;
        file.duration = 1425;
        file.dateAdded = now.addSecs(-7200);
        file.status.value = FileTranscriptionStatus::Completed{};
        file.source.value = MediaSource::LocalFile{QDir(dataFolder()).filePath(file.fileName)};
        // One segment running from 0 to 6, with both of its texts 400 characters long.
        file.segments = {{QUuid::createUuid(), 0, 6, repeatedTo(QStringLiteral("Good tools get out of the way. "), 400),
                          repeatedTo(QStringLiteral("Good tools get out of the way. "), 400), std::nullopt}};
        state.setFileTranscriptions(QList<FileTranscriptionEntry>{file});
        state.saveFileTranscriptionsNow();

        state.addNote(NoteEntry{QUuid::createUuid(), title,
                                title + QStringLiteral(": ") + repeatedTo(QStringLiteral("short videos of real customers. "), 600),
                                now.addSecs(-3000), now.addSecs(-2400), 42.0, QStringLiteral("en"), {}});

        PersonalDictionary words;
        words.add({QUuid::createUuid(), QStringLiteral("Interdepartmental Knowledge-Management Steering Committee"),
                   QStringList{QStringLiteral("inter departmental knowledge management steering committee"),
                               QStringLiteral("the steering committee for knowledge management across departments")},
                   std::nullopt, now});
        state.setPersonalDictionary(words);
    });
}

}  // namespace userstates

// The fallback serves every request, whatever its path, with the same 256 KiB zero-filled body cut
// short by bodyCutAfter.
StallingModelHub::StallingModelHub()
{
    m_server.setFallback([](const wendle::test::RecordedRequest&) {
        auto response = wendle::test::FakeResponse::bodyCutAfter(200, QByteArray(256 * 1024, '\0'), true);
        response.contentType = "application/octet-stream";
        return response;
    });
}

// The base URL with a trailing slash, which ScreenLayoutBinary sets as WENDLE_MODEL_HUB_URL.
QString StallingModelHub::url() const { return m_server.baseUrl().toString() + QLatin1Char('/'); }

// The real wendle binary on Xvfb with the openbox window manager, the
// accessibility bus and PulseAudio: every kind of file dialog the app has is
// opened from its page and answered from the keyboard, as a user would, and
// what the app writes or reads through it is checked on disk. A dialog that
// does not show within its time fails the test. Where the machine has a
// desktop's file-chooser portal installed, the session bus starts it and the
// dialogs are the portal's; otherwise they are Qt's own.
#include "BinaryApp.h"
#include "FakeHttpServer.h"
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "engines/whisper/TestModel.h"
#include "support/TestSupport.h"
#include "textproc/records/PersonalDictionary.h"
#include "transcribe/TranscriptionPipeline.h"
#include "transcribe/support/Await.h"
#include "transcribe/support/WhisperSetup.h"
#include "tts/export/SystemSpeechRenderer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace ww = wendle::whisper;

namespace {

using wendle::test::waitUntil;

constexpr auto dialogPatience = std::chrono::seconds(30);
const QString studioVoice = QStringLiteral("gmw/en-GB-scotland");
const QString studioText = QStringLiteral("Exported from the studio in a Scottish voice, a little faster than usual.");

QString dataFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The length FFmpeg's prober reads from the file's container and stream.
double probedSeconds(const QString& path)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path});
    probe.waitForFinished(30000);
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toDouble();
}

QStringList textsOf(const QList<FileTranscriptionSegment>& segments)
{
    QStringList texts;
    for (const FileTranscriptionSegment& segment : segments)
        texts.append(segment.text);
    return texts;
}

// The file transcriptions the app left in its store.
QList<FileTranscriptionEntry> storedTranscriptions()
{
    DefaultsStore store(QDir(dataFolder()).filePath("defaults.sqlite3"));
    QList<FileTranscriptionEntry> entries;
    const QJsonArray list = QJsonDocument::fromJson(store.data("fileTranscriptions").value_or(QByteArray())).array();
    for (const QJsonValue& value : list) {
        if (auto decoded = FileTranscriptionEntry::fromJson(value); decoded.ok())
            entries.append(decoded.value());
    }
    return entries;
}

// What the transcription pipeline makes of `job` in this process, with the
// model file the app was given (served to the model manager as its hub
// would) and the same dictionary.
QStringList referenceTranscript(FileTranscriptionEntry job, const QString& modelFile, const PersonalDictionary& dictionary)
{
    wendle::test::FakeHttpServer hub;
    wendle::test::FakeResponse model;
    model.contentType = "application/octet-stream";
    model.body = readAll(modelFile);
    hub.route("GET", QString::fromLatin1(wendle::test::kTinyHubPath), {model});
    QVariantMap stored;
    const std::unique_ptr<ModelManaging> manager = wendle::test::makeWhisperManager(
        hub.baseUrl().toString(), QDir(wendle::test::scratchDir()).filePath("Reference models"), stored, 0);
    const auto loaded = wendle::test::runToEnd([](ModelManaging& m) -> QCoro::Task<bool> {
        co_await m.loadModel(QStringLiteral("whisper-tiny.en"), {});
        co_return true;
    }(*manager));
    if (!loaded.value) {
        ADD_FAILURE() << "the reference model did not load: " << loaded.errorText().toStdString();
        return {};
    }
    job.segments.clear();
    job.completedChunks.reset();
    TranscriptionPipeline::Services services;
    services.models = manager.get();
    const auto run = wendle::test::runToEnd(
        TranscriptionPipeline::process(job, std::nullopt, dictionary, TranscriptionPipeline::RunControl{}, services),
        std::chrono::seconds(180));
    if (!run.value) {
        ADD_FAILURE() << "the reference transcription failed: " << run.errorText().toStdString();
        return {};
    }
    return textsOf(run.value->segments);
}

class FileDialogsBinary : public ::testing::Test, protected BinaryApp {
protected:
    void SetUp() override
    {
        screen.setClickMargin(40);
        home = QDir::homePath();
        // Where the user saves and picks: a name with a hash and a space.
        exports = QDir(home).filePath("Exports #1 ok");
        ASSERT_TRUE(QDir().mkpath(exports));
        QDir().mkpath(dataFolder());
        DefaultsStore store(QDir(dataFolder()).filePath("defaults.sqlite3"));
        const QString modelFolder = QDir(dataFolder()).filePath("Models/Whisper/tiny.en");
        QDir().mkpath(modelFolder);
        modelFile = QString::fromStdString(
            ww::test::writeTestModel(ww::test::TestModelRecipe{}, modelFolder.toStdString(), "ggml-tiny.en.bin"));
        store.setDictionary("downloadedModelPaths", {{"whisper-tiny.en", modelFolder}});
        store.setString("selectedModelId", "whisper-tiny.en");
        store.setBool("hasCompletedOnboarding", true);
        store.setString("lastSeenWhatsNewVersion", WENDLE_VERSION);
        // The speech defaults Audio Studio starts on.
        store.setString("tts.defaultProviderID", "system");
        store.setString("tts.defaultVoiceID", studioVoice);
        store.setDouble("tts.defaultSpeed", 1.25);
        store.setString("tts.defaultExportFormat", "mp3");

        words.add(PersonalDictionaryEntry::create("Kubernetes"));
        words.add(PersonalDictionaryEntry::create("Wendle"));
        ASSERT_FALSE(words.save(QDir(dataFolder()).filePath("personal-dictionary.json")));
    }

    // A completed transcription of a talk, with its analysis.
    void seedTranscript()
    {
        DefaultsStore store(QDir(dataFolder()).filePath("defaults.sqlite3"));
        AppState::Options options;
        options.store = &store;
        AppState state(std::move(options));
        FileTranscriptionEntry talk;
        talk.id = QUuid::createUuid();
        talk.fileName = QStringLiteral("talk.wav");
        talk.fileSize = 352'000;
        talk.duration = 4;
        talk.dateAdded = QDateTime::currentDateTime();
        talk.status.value = FileTranscriptionStatus::Completed{};
        talk.source.value = MediaSource::LocalFile{QDir(home).filePath("talk.wav")};
        talk.segments = {{QUuid::createUuid(), 0, 2, QStringLiteral("Hello there."), QStringLiteral("Hello there."), std::nullopt},
                         {QUuid::createUuid(), 2, 4.5, QStringLiteral("General remarks follow."),
                          QStringLiteral("General remarks follow."), std::nullopt}};
        MediaAnalysis analysis;
        analysis.oneLiner = QStringLiteral("A greeting and some remarks.");
        analysis.keyPoints = QStringList{QStringLiteral("People greet each other")};
        talk.analysis = analysis;
        talk.profile = AnalysisProfile::General;
        state.setFileTranscriptions({talk});
        state.saveFileTranscriptionsNow();
    }

    void TearDown() override { stop(); }

    void start() { ASSERT_TRUE(launch("push button", "Settings")) << output().toStdString(); }

    void openPage(const QString& page, const QString& role, const QString& name)
    {
        ASSERT_TRUE(clickUntil("push button", page, [&] { return find(role, name).has_value(); }))
            << page.toStdString() << ": " << dump().toStdString();
    }

    // Waits for the dialog, types `answer` into its focused name field (all
    // of it replaced; nothing typed when empty) and confirms with Return.
    // False when the dialog never showed or never closed.
    bool answer(const QString& title, const QString& typed)
    {
        if (!waitUntil([&] { return find("dialog", title).has_value(); }, dialogPatience)) {
            ADD_FAILURE() << "the dialog \"" << title.toStdString() << "\" did not appear; the app printed:\n"
                          << output().toStdString();
            return false;
        }
        // With WENDLE_SCREENSHOT_DIR set, the screen with the dialog open is
        // kept there for a person to look at.
        if (const QString shots = qEnvironmentVariable("WENDLE_SCREENSHOT_DIR"); !shots.isEmpty()) {
            QDir().mkpath(shots);
            run("import", {"-window", "root", QDir(shots).filePath(title + ".png")});
        }
        // Keys go to the focused window, and a dialog that came up while the
        // machine was busy may not have been given the focus yet.
        run("xdotool", {"search", "--name", QStringLiteral("^%1$").arg(QRegularExpression::escape(title)), "windowactivate",
                        "--sync"});
        if (!typed.isEmpty()) {
            run("xdotool", {"key", "--clearmodifiers", "ctrl+a"});
            run("xdotool", {"type", "--delay", "20", typed});
        }
        if (const QString shots = qEnvironmentVariable("WENDLE_SCREENSHOT_DIR"); !shots.isEmpty())
            run("import", {"-window", "root", QDir(shots).filePath(title + " typed.png")});
        // A completion list open under the field takes the first Return.
        for (int attempt = 0; attempt < 3; ++attempt) {
            run("xdotool", {"key", "Return"});
            if (waitUntil([&] { return !find("dialog", title).has_value(); }, std::chrono::seconds(5)))
                return true;
        }
        ADD_FAILURE() << "the dialog \"" << title.toStdString() << "\" stayed open: " << dump().toStdString();
        return false;
    }

    QString home;
    QString exports;
    QString modelFile;
    PersonalDictionary words;
};

TEST_F(FileDialogsBinary, AudioStudioStartsOnTheStoredDefaultsAndExportsThroughTheSaveDialog)
{
    start();
    openPage("Audio Studio", "text", "Text to speak");
    // The page shows the stored voice, speed and format.
    ASSERT_TRUE(waitUntil([&] {
        const auto speed = find("combo box", "Speed");
        return speed && speed->description == "1.25x";
    })) << dump().toStdString();
    EXPECT_EQ(find("combo box", "Format")->description, "MP3");
    EXPECT_TRUE(waitUntil([&] { return find("push button", QStringLiteral("Voice: English (Scotland)")).has_value(); }))
        << dump().toStdString();

    ASSERT_TRUE(clickUntil("text", "Text to speak", [&] {
        const auto editor = find("text", "Text to speak");
        return editor && editor->focused;
    }));
    run("xdotool", {"type", "--delay", "10", studioText});
    ASSERT_TRUE(waitUntil([&] { return find("text", "Text to speak")->text == studioText; }));
    // Ctrl+Return asks as the button does; the proposed name lies in the
    // output folder, and Return takes it.
    run("xdotool", {"key", "ctrl+Return"});
    ASSERT_TRUE(answer("Export Audio", {}));

    // The system voice writes no MP3: the same name as M4A, and it says so.
    const QString written = QDir(home).filePath("Documents/Wendle/wendle-audio.m4a");
    ASSERT_TRUE(waitUntil([&] { return find("dialog", "Saved as M4A").has_value() || find("label", "Saved as M4A"); },
                          std::chrono::seconds(60)))
        << dump().toStdString();
    ASSERT_TRUE(QFile::exists(written)) << output().toStdString();
    const QString reference = QDir(wendle::test::scratchDir()).filePath("reference.wav");
    SystemSpeechRenderer::writeWav(studioText, studioVoice, 1.25, reference);
    const double expected = double(QFileInfo(reference).size() - 44) / (2 * 22050);
    ASSERT_GT(expected, 2.0);
    EXPECT_NEAR(probedSeconds(written), expected, 0.15);
}

TEST_F(FileDialogsBinary, ATranscriptExportsAsSubtitlesAndAsMarkdown)
{
    seedTranscript();
    start();
    // A transcription with an analysis is listed by its one-line gist.
    openPage("Transcribe", "list item", "A greeting and some remarks.");
    for (const auto& [item, name] : {std::pair{"Export as .srt", "talk.srt"}, std::pair{"Export as .md", "talk.md"}}) {
        ASSERT_TRUE(clickUntil("push button", "Export", [&] { return find("menu item", item).has_value(); }))
            << dump().toStdString();
        ASSERT_TRUE(clickUntil("menu item", item, [&] { return find("dialog", "Export Transcript").has_value(); }))
            << item << ": " << dump().toStdString();
        ASSERT_TRUE(answer("Export Transcript", QDir(exports).filePath(name)));
    }
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(QDir(exports).filePath("talk.md")); }));
    EXPECT_EQ(readAll(QDir(exports).filePath("talk.srt")),
              QByteArray("1\n00:00:00,000 --> 00:00:02,000\nHello there.\n\n"
                         "2\n00:00:02,000 --> 00:00:04,500\nGeneral remarks follow.\n\n"));
    const QByteArray markdown = readAll(QDir(exports).filePath("talk.md"));
    EXPECT_TRUE(markdown.startsWith("# talk.wav")) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains("People greet each other")) << markdown.toStdString();
}

TEST_F(FileDialogsBinary, TheDictionaryExportsAndImportsItsFileAgain)
{
    start();
    openPage("Settings", "heading", "Settings");
    ASSERT_TRUE(reveal("label", "2 words")) << dump().toStdString();
    const QString file = QDir(exports).filePath("my words.json");
    ASSERT_TRUE(clickUntil("push button", "Export", [&] { return find("dialog", "Export Dictionary").has_value(); }))
        << dump().toStdString();
    ASSERT_TRUE(answer("Export Dictionary", file));
    ASSERT_TRUE(waitUntil([&] { return readAll(file).contains("Kubernetes"); })) << output().toStdString();

    // One word deleted, then the exported file brings it back.
    ASSERT_TRUE(clickUntil("push button", "Delete", [&] { return find("label", "1 words").has_value(); }))
        << dump().toStdString();
    ASSERT_TRUE(clickUntil("push button", "Import", [&] { return find("dialog", "Import Dictionary").has_value(); }))
        << dump().toStdString();
    ASSERT_TRUE(answer("Import Dictionary", file));
    ASSERT_TRUE(waitUntil([&] { return find("label", "2 words").has_value(); })) << dump().toStdString();
    EXPECT_TRUE(find("label", "Kubernetes"));
    EXPECT_TRUE(find("label", "Wendle"));
}

TEST_F(FileDialogsBinary, BrowseFilesPicksAWavThatIsTranscribed)
{
    const QString wav = QDir(exports).filePath("speech clip.wav");
    ASSERT_TRUE(QFile::copy(wendle::test::testdataPath("audio/jfk.wav"), wav));
    start();
    openPage("Transcribe", "push button", "Browse Files");
    ASSERT_TRUE(clickUntil("push button", "Browse Files", [&] { return find("dialog", "Choose Audio Files").has_value(); }))
        << dump().toStdString();
    ASSERT_TRUE(answer("Choose Audio Files", wav));
    // The picked file is queued under its name and transcribed to the end.
    ASSERT_TRUE(waitUntil([&] { return find("list item", "speech clip").has_value(); }, std::chrono::seconds(60)))
        << output().toStdString() << dump().toStdString();
    ASSERT_TRUE(waitUntil([&] { return output().contains("FileTranscriptionService: completed speech clip.wav"); },
                          std::chrono::seconds(240)))
        << output().toStdString();
    stop();

    // The app kept the finished transcript, and it is the one this model
    // and dictionary make of the file.
    const QList<FileTranscriptionEntry> entries = storedTranscriptions();
    ASSERT_EQ(entries.size(), 1);
    const FileTranscriptionEntry& done = entries.first();
    EXPECT_EQ(done.fileName, "speech clip.wav");
    EXPECT_TRUE(done.status.is<FileTranscriptionStatus::Completed>()) << QJsonDocument(done.status.toJson()).toJson().toStdString();
    ASSERT_FALSE(done.segments.isEmpty());
    EXPECT_EQ(textsOf(done.segments), referenceTranscript(done, modelFile, words));
}

TEST_F(FileDialogsBinary, TheOutputFolderMovesToAPathWithAHashAndASpace)
{
    const QString chosen = QDir(home).filePath("Summaries #2 here");
    ASSERT_TRUE(QDir().mkpath(chosen));
    start();
    openPage("Settings", "page tab", "AI & Summaries");
    ASSERT_TRUE(clickUntil("page tab", "AI & Summaries", [&] {
        return reveal("push button", QStringLiteral("Change\u2026")).has_value();
    })) << dump().toStdString();
    const auto chooserAt = [&](const QString& folder) {
        return clickUntil("push button", QStringLiteral("Change\u2026"), [&] {
                   return find("dialog", "Select a folder for meeting summaries").has_value();
               })
            && waitUntil([&] { return find("combo box", folder).has_value(); }, std::chrono::seconds(10));
    };
    // The chooser opens where the folder is now, and takes the typed one.
    ASSERT_TRUE(chooserAt(QDir(home).filePath("Documents/Wendle"))) << dump().toStdString();
    ASSERT_TRUE(answer("Select a folder for meeting summaries", chosen));
    EXPECT_TRUE(waitUntil([&] { return find("label", "Output folder ~/Summaries #2 here").has_value(); }))
        << output().toStdString();
    EXPECT_TRUE(chooserAt(chosen)) << dump().toStdString();
    run("xdotool", {"key", "Escape"});
}

}  // namespace

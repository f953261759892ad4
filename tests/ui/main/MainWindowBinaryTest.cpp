// The real wendle binary on Xvfb with the accessibility bus and PulseAudio,
// driven as a user would: controls found by role and name over AT-SPI,
// clicks and typing through xdotool. Its store is written beforehand: 10,000
// dictations over three years, clips for the newest 20 (one of them corrupt),
// onboarding done and a generated tiny.en recorded and selected.
#include "BinaryApp.h"
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "dictation/DictationAudioStore.h"
#include "engines/whisper/TestModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace ww = wendle::whisper;

namespace {

constexpr int kDictations = 10'000;
constexpr int kToday = 7;

QString noteText(int index) { return QStringLiteral("Note %1 about the quarterly plan").arg(index); }

class MainWindowBinary : public ::testing::Test, protected BinaryApp {
protected:
    void SetUp() override { seed(); }
    void TearDown() override { stop(); }

    void seed()
    {
        const QString data = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
        QDir().mkpath(data);
        DefaultsStore store(QDir(data).filePath("defaults.sqlite3"));
        const QString modelFolder = QDir(data).filePath("Models/Whisper/tiny.en");
        QDir().mkpath(modelFolder);
        ww::test::writeTestModel(ww::test::TestModelRecipe{}, modelFolder.toStdString(), "ggml-tiny.en.bin");
        store.setDictionary("downloadedModelPaths", {{"whisper-tiny.en", modelFolder}});
        store.setString("selectedModelId", "whisper-tiny.en");

        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime midnight(now.date(), QTime(0, 0));
        const qint64 sinceMidnight = midnight.secsTo(now);
        const qint64 threeYears = 3LL * 365 * 86400;
        QList<TranscriptionEntry> history;
        for (int i = 0; i < kDictations; ++i) {
            QDateTime at;
            if (i < kDictations - kToday)  // yesterday and the three years before, oldest first
                at = midnight.addSecs(-1 - threeYears + threeYears * i / (kDictations - kToday));
            else  // today, in order, before now
                at = midnight.addSecs(sinceMidnight * (i - (kDictations - kToday) + 1) / (kToday + 1));
            history.append({QUuid::createUuid(), noteText(i), "whisper-tiny.en", at, 3.0, "en"});
        }
        QSet<QDate> days;
        for (const TranscriptionEntry& entry : history)
            days.insert(entry.timestamp.date());
        dayCount = int(days.size());
        AppState::Options options;
        options.store = &store;
        AppState state(std::move(options));
        state.setTranscriptionHistory(history);
        state.saveTranscriptionHistory();
        state.setHasCompletedOnboarding(true);
        state.setLastSeenWhatsNewVersion(QStringLiteral(WENDLE_VERSION));

        DictationAudioStore clips(QDir(data).filePath("DictationAudio"));
        // Three seconds: long enough that a loaded machine still sees the row playing.
        std::vector<float> tone(48000);
        for (std::size_t s = 0; s < tone.size(); ++s)
            tone[s] = 0.3f * float(std::sin(2 * M_PI * 440.0 * double(s) / 16000.0));
        for (int i = kDictations - 20; i < kDictations; ++i)
            ASSERT_FALSE(clips.save(tone, history.at(i).id));
        // The third newest clip is damaged.
        corruptId = history.at(kDictations - 3).id;
        QFile corrupt(clips.clipPath(corruptId));
        ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly | QIODevice::Truncate));
        corrupt.write(QByteArray("RIFF....WAVEfmt not audio at all, only words", 44));
    }

    void start()
    {
        ASSERT_TRUE(launch("push button", "Home")) << output().toStdString();
    }

    QString scratchpadFile() const
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle/scratchpad.txt");
    }

    QUuid corruptId;
    int dayCount = 0;
};

TEST_F(MainWindowBinary, HomeShowsTheStoreAndKeepsCollapseAndScratchpadAcrossARestart)
{
    start();
    QStringList rows;
    for (const auto& node : all("push button", ""))
        rows << node.name;
    for (const char* page : {"Home", "History", "Notes", "Transcribe", "Meetings", "Audio Studio", "API", "Feedback",
                             "Settings"})
        EXPECT_TRUE(rows.contains(page)) << page << " in " << rows.join(", ").toStdString();
    EXPECT_FALSE(rows.contains("Research"));

    // 60,000 words of 6 per dictation, 30,000 s in all: 120 wpm; 1,500 minutes saved.
    EXPECT_TRUE(find("label", "Today's Dictations: 7, 7 sessions"));
    EXPECT_TRUE(find("label", "Words Transcribed: 60.0K, 120 wpm avg"));
    EXPECT_TRUE(find("label", "Time Saved: 25h, vs typing manually"));

    // The five newest dictations, newest first, below their header. Where
    // the scroll that brought the header on screen ends depends on when the
    // wheel's last step lands, and the last rows may lie below the window's
    // edge, where Qt reports them hidden: rows count wherever they lie.
    const auto collapse = reveal("push button", "Recent Activity");
    ASSERT_TRUE(collapse) << dump().toStdString();
    EXPECT_EQ(collapse->description, "expanded");
    const auto recent = all("list item", "", false);
    ASSERT_EQ(recent.size(), 5u) << dump().toStdString();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(recent[i].name.startsWith(noteText(kDictations - 1 - i) + ", ")) << recent[i].name.toStdString();

    // Collapse the list and type into the scratchpad.
    ASSERT_TRUE(clickUntil("push button", "Recent Activity", [&] {
        const auto button = find("push button", "Recent Activity");
        return button && button->description == "collapsed" && all("list item", "").empty();
    })) << dump().toStdString();
    ASSERT_TRUE(clickUntil("text", "Scratchpad", [&] {
        const auto pad = find("text", "Scratchpad");
        return pad && pad->focused;
    })) << dump().toStdString();
    // Pasted, as the keyboard of the test display has no such letters.
    QProcess clipboard;
    clipboard.start("xclip", {"-selection", "clipboard"});
    clipboard.write(QString::fromUtf8("Grüße, мир").toUtf8());
    clipboard.closeWriteChannel();
    clipboard.waitForFinished(5000);
    run("xdotool", {"key", "ctrl+v", "Return"});
    const QByteArray typed = QString::fromUtf8("Grüße, мир\n").toUtf8();
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        QFile file(scratchpadFile());
        return file.open(QIODevice::ReadOnly) && file.readAll() == typed;
    })) << "saved half a second after typing; the editor holds: "
        << (find("text", "Scratchpad") ? find("text", "Scratchpad")->text.toStdString() : "?");

    stop();
    // SIGTERM ends the app through its own shutdown, which once freed the
    // dictation controller twice.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << output().toStdString();
    EXPECT_EQ(app.exitCode(), 0);
    start();
    const auto restored = reveal("push button", "Recent Activity");
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->description, "collapsed");
    EXPECT_TRUE(all("list item", "", false).empty() || all("list item", "").empty()) << "still collapsed";
    const auto padAgain = reveal("text", "Scratchpad");
    ASSERT_TRUE(padAgain);
    // The accessible text marks the paragraph break with U+2029.
    EXPECT_EQ(QString(padAgain->text).replace(QChar(0x2029), '\n'), QString::fromUtf8("Grüße, мир\n"));
}

TEST_F(MainWindowBinary, HistoryPagesByDaysCopiesAndPlaysClips)
{
    start();
    const auto history = find("push button", "History");
    ASSERT_TRUE(history);
    click(*history);
    const auto shownDays = [&] {
        const auto list = find("list", "History");
        return list ? list->description.section(' ', 0, 0).toInt() : 0;
    };
    ASSERT_TRUE(wendle::test::waitUntil([&] { return shownDays() == 3; })) << dump().toStdString();
    EXPECT_EQ(find("list", "History")->description, QStringLiteral("3 of %1 days shown").arg(dayCount));
    EXPECT_TRUE(find("heading", "TODAY"));
    EXPECT_TRUE(find("heading", "YESTERDAY"));

    // Copy the newest dictation.
    EXPECT_TRUE(clickUntil("push button", "Copy transcription", [&] {
        return run("xclip", {"-o", "-selection", "clipboard"}) == noteText(kDictations - 1);
    }));

    // Play the newest clip: a sink input appears and the row returns to play.
    // The sound server reports the sink input as it comes, however briefly it stays.
    QProcess soundEvents;
    soundEvents.start("pactl", {"subscribe"});
    QByteArray heard;
    const auto soundEvent = [&](const QByteArray& event) {
        heard += soundEvents.readAllStandardOutput();
        return heard.contains(event);
    };
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        run("pactl", {"info"});
        return soundEvent("Event 'new' on client");
    }, std::chrono::seconds(30))) << "the sound server's events never came";
    const auto play = reveal("push button", "Play original audio");
    ASSERT_TRUE(play);
    click(*play);
    EXPECT_TRUE(wendle::test::waitUntil([&] { return find("push button", "Stop playback").has_value(); }));
    EXPECT_TRUE(wendle::test::waitUntil([&] { return soundEvent("Event 'new' on sink-input"); }, std::chrono::seconds(30)))
        << heard.toStdString();
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !find("push button", "Stop playback"); }, std::chrono::seconds(30)));
    soundEvents.kill();
    soundEvents.waitForFinished();

    // The third newest clip is corrupt: back to idle, with the log line.
    const auto plays = all("push button", "Play original audio");
    ASSERT_GE(plays.size(), 3u);
    click(plays[2]);
    const QString id = corruptId.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_TRUE(wendle::test::waitUntil([&] { return output().contains("[HistoryAudioPlayer] play failed for " + id); }))
        << output().toStdString();
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !find("push button", "Stop playback"); }));

    // Scrolling to the end shows more days.
    const auto list = find("list", "History");
    ASSERT_TRUE(list);
    run("xdotool", {"mousemove", QString::number(list->centre.x()), QString::number(list->centre.y())});
    EXPECT_TRUE(wendle::test::waitUntil([&] {
        run("xdotool", {"click", "--repeat", "10", "--delay", "20", "5"});
        return shownDays() > 3;
    }, std::chrono::seconds(20)));
}

// The Transcriptions page in the running app: a finished transcription in
// the store is listed with its status, opens in the detail view, and its
// transcript is copied from there.
TEST_F(MainWindowBinary, TranscriptionsPageListsOpensAndCopiesAStoredTranscript)
{
    {
        const QString data = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
        DefaultsStore store(QDir(data).filePath("defaults.sqlite3"));
        AppState::Options options;
        options.store = &store;
        AppState state(std::move(options));
        FileTranscriptionEntry entry;
        entry.id = QUuid::createUuid();
        entry.fileName = QStringLiteral("interview.wav");
        entry.fileSize = 352'000;
        entry.duration = 11;
        entry.dateAdded = QDateTime::currentDateTime();
        entry.status.value = FileTranscriptionStatus::Completed{};
        entry.source.value = MediaSource::LocalFile{QDir(data).filePath("interview.wav")};
        entry.segments = {{QUuid::createUuid(), 0, 4, QStringLiteral("Ask not what your country can do for you"),
                           QStringLiteral("Ask not what your country can do for you"), std::nullopt},
                          {QUuid::createUuid(), 4, 8, QStringLiteral("ask what you can do for your country"),
                           QStringLiteral("ask what you can do for your country"), std::nullopt}};
        FileTranscriptionEntry older = entry;
        older.id = QUuid::createUuid();
        older.fileName = QStringLiteral("lecture.wav");
        older.dateAdded = entry.dateAdded.addSecs(-3600);
        older.source.value = MediaSource::LocalFile{QDir(data).filePath("lecture.wav")};
        older.segments = {{QUuid::createUuid(), 0, 5, QStringLiteral("Entropy never decreases in a closed system"),
                           QStringLiteral("Entropy never decreases in a closed system"), std::nullopt}};
        state.setFileTranscriptions({entry, older});
        state.saveFileTranscriptionsNow();
    }
    start();
    // Rows go by the name without its extension, newest first, with their status.
    ASSERT_TRUE(clickUntil("push button", "Transcribe", [&] { return find("list item", "lecture").has_value(); }))
        << dump().toStdString();
    const auto rows = all("list item", "");
    ASSERT_EQ(rows.size(), 2u) << dump().toStdString();
    EXPECT_EQ(rows[0].name, "interview");
    EXPECT_EQ(rows[1].name, "lecture");
    EXPECT_EQ(rows[1].description, "Done");

    // The older one, chosen, is the one copied.
    const auto copied = [] { return run("xclip", {"-o", "-selection", "clipboard"}); };
    ASSERT_TRUE(clickUntil("list item", "lecture", [&] {
        const auto copy = find("push button", "Copy");
        if (!copy)
            return false;
        click(*copy);
        return wendle::test::waitUntil([&] { return copied().contains("Entropy never decreases"); },
                                       std::chrono::seconds(2));
    })) << copied().toStdString() << dump().toStdString();
    EXPECT_FALSE(copied().contains("Ask not what your country"));
}

}  // namespace

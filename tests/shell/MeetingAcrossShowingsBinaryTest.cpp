// The real app recording a meeting as a user does, on Xvfb with a window
// manager, a panel's tray on the session bus, AT-SPI and PulseAudio: a
// generated tiny.en transcribes it and a local language-model server on
// 127.0.0.1 is slow to write its summary. While it writes, the main window
// is closed to the tray and brought back by the tray item three times; the
// meeting still completes with its summary and export folder, and the
// process sets up its pipeline and its meeting detection once.
#include "../ui/main/BinaryApp.h"
#include "FakeHttpServer.h"
#include "OneSetOfServices.h"
#include "StatusNotifierHost.h"
#include "WindowManagerClose.h"
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "engines/whisper/TestModel.h"
#include "support/MicFeed.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace ww = wendle::whisper;

namespace {

using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::MicFeed;
using wendle::test::waitUntil;

// The consent check box is found by this exact text, so any change to the dialog's wording breaks
// each find below that uses it.
const QString kConsent =
    QStringLiteral("I confirm that all meeting participants have been informed of and have consented to this recording.");
const QString kSummary = QStringLiteral(
    R"({"oneLiner":"Ask what you can do","keyDecisions":["Go to the moon"],"actionItems":[],"discussionTopics":["Country"],"followUps":[]})");

class MeetingAcrossShowings : public ::testing::Test, protected BinaryApp {
protected:
    // Runs before launch and prepares the app's data folder. It writes a generated model, records
    // it as downloaded and selected in defaults.sqlite3, marks onboarding and this version's
    // what's-new as seen, and points summarization at the fake server.
    void SetUp() override
    {
        // storedMeetings rebuilds this same path to read what the running app wrote, so the two
        // must stay in step.
        const QString data = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
        const QString modelFolder = QDir(data).filePath("Models/Whisper/tiny.en");
        QDir().mkpath(modelFolder);
        ww::test::writeTestModel(ww::test::TestModelRecipe{}, modelFolder.toStdString(), "ggml-tiny.en.bin");
        DefaultsStore store(QDir(data).filePath("defaults.sqlite3"));
        // The id whisper-tiny.en ties the folder to the selection, and the test later waits for
        // "ensureModelReady: whisper-tiny.en ready".
        store.setDictionary("downloadedModelPaths", {{"whisper-tiny.en", modelFolder}});
        store.setString("selectedModelId", "whisper-tiny.en");
        AppState::Options options;
        options.store = &store;
        AppState state(std::move(options));
        state.setHasCompletedOnboarding(true);
        state.setLastSeenWhatsNewVersion(QStringLiteral(WENDLE_VERSION));
        state.setSummarizationProvider(QStringLiteral("ollama"));
        state.setSummarizationModel(QStringLiteral("llama3"));
        // Using the fake server's base URL as the Ollama host sends both /api/tags and
        // /api/generate to the routes set below.
        state.setOllamaHost(server.baseUrl().toString());

        // The local server knows the model, then streams its summary only
        // once the test lets it.
        server.route("GET", "/api/tags", {FakeResponse::json(200, R"({"models":[{"name":"llama3:latest"}]})")});
        // The summary is split at character 30, which falls inside the oneLiner value, just after
        // "can ". Neither piece is valid JSON alone, so the app has to join both response pieces
        // before the final done:true line to get kSummary.
        QList<QByteArray> lines;
        for (const QString& piece : {kSummary.left(30), kSummary.mid(30)})
            lines.append(QJsonDocument(QJsonObject{{"response", piece}, {"done", false}}).toJson(QJsonDocument::Compact)
                         + "\n");
        lines.append(R"({"response":"","done":true})" "\n");
        FakeResponse slow = FakeResponse::streamed(200, lines);
        // The lambda reads the member each time it is checked. The response stays held until the
        // test body sets summaryReleased after the three showings, so the meeting sits in its
        // summary step the whole time.
        slow.heldUntil = [this] { return summaryReleased; };
        server.route("POST", "/api/generate", {slow});

        // A fatal assertion in SetUp stops the test before launch. The test body then waits for
        // the app's item to appear on this host.
        ASSERT_TRUE(tray.start());
    }

    // Opens the store afresh on each call so a poll sees the app's latest write. A missing
    // "meetings" entry parses as an empty array.
    static QJsonArray storedMeetings()
    {
        const QString data = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
        DefaultsStore store(QDir(data).filePath("defaults.sqlite3"));
        return QJsonDocument::fromJson(store.data("meetings").value_or(QByteArray())).array();
    }

    // The anchored pattern counts only windows titled exactly "Wendle".
    static QStringList mainWindows() { return wendle::test::visibleWindows("^Wendle$"); }

    // The window's close button, through the window manager.
    void closeToTheTray()
    {
        // value(0) gives an empty string when no window is visible, which the next assertion turns
        // into a failure.
        const QString window = mainWindows().value(0);
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(closeThroughTheWindowManager(window));
        // The window must disappear within 30 s. Output is attached so a failure shows the app's
        // log.
        ASSERT_TRUE(waitUntil([&] { return mainWindows().isEmpty(); }, std::chrono::seconds(30)))
            << output().toStdString();
    }

    FakeHttpServer server;
    bool summaryReleased = false;
    StatusNotifierHost tray;
};

TEST_F(MeetingAcrossShowings, ASummaryBeingWrittenSurvivesClosingAndReopeningTheWindow)
{
    // Launch counts as done once the Meetings push button is found.
    ASSERT_TRUE(launch("push button", "Meetings")) << output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !tray.items().isEmpty(); }, std::chrono::seconds(30))) << output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return output().contains("ensureModelReady: whisper-tiny.en ready"); },
                          std::chrono::seconds(90)))
        << output().toStdString();

    // Start Recording, the consent, and the dialog's own Start Recording.
    ASSERT_TRUE(clickUntil("push button", "Meetings", [&] { return find("push button", "Start Recording").has_value(); }))
        << dump().toStdString();
    // Clicks until the consent check box shows up, which means the dialog is open.
    ASSERT_TRUE(clickUntil("push button", "Start Recording", [&] { return find("check box", kConsent).has_value(); }))
        << dump().toStdString();
    // Keeps clicking until the box reports checked, so a click that is lost does not leave the
    // dialog unable to start.
    ASSERT_TRUE(clickUntil("check box", kConsent, [&] {
        const auto box = find("check box", kConsent);
        return box && box->checked;
    })) << dump().toStdString();
    MicFeed mic;
    // Two buttons share the name "Start Recording", and back() takes the last one found. Each pass
    // clicks it and gives it 3 s to become Stop Meeting, retrying for up to 60 s.
    ASSERT_TRUE(waitUntil([&] {
        if (find("push button", "Stop Meeting"))
            return true;
        const auto buttons = all("push button", "Start Recording");
        if (!buttons.empty())
            click(buttons.back());
        return waitUntil([&] { return find("push button", "Stop Meeting").has_value(); }, std::chrono::seconds(3));
    }, std::chrono::seconds(60))) << dump().toStdString() << output().toStdString();
    // The recording gets jfk.wav through the fake microphone, which is what tiny.en transcribes.
    ASSERT_TRUE(mic.play(wendle::test::testdataPath("audio/jfk.wav")));
    ASSERT_TRUE(clickUntil("push button", "Stop Meeting", [&] { return !find("push button", "Stop Meeting"); }))
        << dump().toStdString();

    // The transcript is done and the summary is being written.
    ASSERT_TRUE(waitUntil([&] { return !server.requestsTo("POST", "/api/generate").isEmpty(); },
                          std::chrono::seconds(120)))
        << output().toStdString();
    const QString item = tray.items().first();
    // Launch was the first showing, so the counter starts at 2. Each round expects the "[App] main
    // window shown" count to be exactly 2, 3 and then 4, so a missing or extra showing fails.
    for (int showing = 2; showing <= 4; ++showing) {
        SCOPED_TRACE(showing);
        closeToTheTray();
        ASSERT_TRUE(tray.activate(item)) << output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return mainWindows().size() == 1; }, std::chrono::seconds(30)))
            << output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return output().count("[App] main window shown") == showing; },
                              std::chrono::seconds(30)))
            << output().toStdString();
    }
    // Released only after all three reopenings, so the summary finishes after the window has come
    // and gone.
    summaryReleased = true;

    QJsonObject meeting;
    // Polls the first stored meeting until its stage is "completed". The last value read is
    // printed on timeout.
    ASSERT_TRUE(waitUntil([&] {
        const QJsonArray meetings = storedMeetings();
        meeting = meetings.isEmpty() ? QJsonObject() : meetings.first().toObject();
        return meeting.value("stage").toString() == "completed";
    }, std::chrono::seconds(120))) << QJsonDocument(meeting).toJson().toStdString() << output().toStdString();
    // Exactly one stored meeting shows the reopenings created no duplicate.
    EXPECT_EQ(storedMeetings().size(), 1);
    EXPECT_EQ(meeting.value("oneLiner").toString(), "Ask what you can do");
    EXPECT_EQ(server.requestsTo("POST", "/api/generate").size(), 1) << "the summary was asked for once";
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // With an empty exportFolderName this path would be the Meetings folder itself, which is why
    // the emptiness check follows.
    const QString folder = QDir(documents).filePath("Wendle/Meetings/" + meeting.value("exportFolderName").toString());
    EXPECT_FALSE(meeting.value("exportFolderName").toString().isEmpty());
    QFile summary(QDir(folder).filePath("summary.md"));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly)) << summary.fileName().toStdString();
    EXPECT_TRUE(summary.readAll().contains("Go to the moon"));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath("transcript.txt")));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath("metadata.json")));

    // The lambda hands over the app's output for diagnostics.
    expectOneSetOfServicesAndACleanEnd(app, [this] { return output(); });
}

}  // namespace

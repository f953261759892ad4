#include "MeetingsPageFixture.h"

#include "cloud/SignalLatch.h"
#include "meetings/MeetingFileQueue.h"
#include "meetings/ui/MeetingSummaryTab.h"
#include "meetings/ui/MeetingTranscriptTab.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFileInfo>
#include <QSignalSpy>

using namespace wendle::test;

namespace {

QByteArray diarizedJson(const QList<std::pair<QString, QString>>& turns, int speakers)
{
    QJsonArray segments;
    double t = 0;
    for (const auto& [speaker, text] : turns) {
        segments.append(QJsonObject{{"speakerId", speaker}, {"startTime", t}, {"endTime", t + 5}, {"text", text}});
        t += 5;
    }
    return QJsonDocument(QJsonObject{{"segments", segments}, {"speakerCount", speakers}}).toJson();
}

// Holds the meeting's turn in the file queue until `release` fires, so the
// writes asked for meanwhile wait in line.
QCoro::Task<void> holdTurn(MeetingFileQueue* queue, QUuid id, SignalLatch* release)
{
    MeetingFileQueue::Awaiter waiting = queue->acquire(id);
    const MeetingFileQueue::Lease lease = co_await waiting;
    co_await release->fired();
}

// Sets `reached` once every earlier piece of work on the meeting is done.
QCoro::Task<void> reachTurn(MeetingFileQueue* queue, QUuid id, bool* reached)
{
    MeetingFileQueue::Awaiter waiting = queue->acquire(id);
    const MeetingFileQueue::Lease lease = co_await waiting;
    *reached = true;
}

}  // namespace

class MeetingSummaryTabTest : public MeetingsPageFixture {
protected:
    void SetUp() override
    {
        // Far above the pauses between the keys below, so a busy machine
        // cannot turn a pause into a save.
        summarySaveDelay = std::chrono::milliseconds(1500);
        MeetingsPageFixture::SetUp();
        id = addMeeting(1);
        summaryFile = QDir(outputFolder()).filePath("Meetings/weekly/summary.md");
        writeFile(summaryFile, "# Weekly\n\n> Gist\n");
        changeMeeting(id, [](MeetingEntry& m) {
            m.status.value = MeetingStatus::Completed{};
            m.exportFolderName = "weekly";
            m.summaryFilePath = "Meetings/weekly/summary.md";
        });
        tab = std::make_unique<MeetingSummaryTab>(*state, views->services(), views->files(), id);
        ASSERT_TRUE(waitUntil([this] { return tab->state() == "markdown"; }));
    }
    void TearDown() override
    {
        tab.reset();
        MeetingsPageFixture::TearDown();
    }
    int summaryEdits() const { return int(eventNames().count("meeting_summary_edited")); }

    QUuid id;
    QString summaryFile;
    std::unique_ptr<MeetingSummaryTab> tab;
};

TEST_F(MeetingSummaryTabTest, TypingWritesOnceAfterAPause)
{
    tab->toggleEdit();
    QElapsedTimer sinceLastKey;
    QString text = tab->markdown();
    for (int key = 0; key < 8; ++key) {
        text += "x";
        tab->setEditedText(text);
        sinceLastKey.start();
        waitUntil([] { return false; }, std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(syncReasons.isEmpty()) << "nothing is written while typing goes on";
    ASSERT_TRUE(waitUntil([this] { return !syncReasons.isEmpty(); }));
    // The delay's timer may fire up to 5% early.
    EXPECT_GE(sinceLastKey.elapsed(), 1400) << "written only after the pause that followed the last key";
    EXPECT_EQ(read(summaryFile), text.toUtf8());
    waitUntil([] { return false; }, std::chrono::milliseconds(1700));
    EXPECT_EQ(syncReasons, QStringList{"meeting_summary_edited"});
    EXPECT_EQ(summaryEdits(), 0) << "no event without Done";
}

TEST_F(MeetingSummaryTabTest, LeavingTheTabKeepsAnEditStillWaitingToBeSaved)
{
    tab->toggleEdit();
    tab->setEditedText("# Weekly\n\nTyped just before switching tabs\n");
    tab.reset();
    ASSERT_TRUE(waitUntil([this] { return !syncReasons.isEmpty(); }));
    EXPECT_EQ(read(summaryFile), "# Weekly\n\nTyped just before switching tabs\n");
    EXPECT_EQ(syncReasons, QStringList{"meeting_summary_edited"});
    EXPECT_EQ(summaryEdits(), 0) << "no event without Done";
}

TEST_F(MeetingSummaryTabTest, DoneWritesAtOnceAndReportsAChangedTextOnce)
{
    tab->toggleEdit();
    tab->setEditedText("# Weekly\n\n> Gist\n\nMore\n");
    tab->toggleEdit();
    EXPECT_FALSE(tab->isEditing());
    ASSERT_TRUE(waitUntil([this] { return syncReasons.size() == 1; }));
    EXPECT_EQ(read(summaryFile), "# Weekly\n\n> Gist\n\nMore\n");
    EXPECT_EQ(summaryEdits(), 1);
    waitUntil([] { return false; }, std::chrono::milliseconds(1700));
    EXPECT_EQ(syncReasons.size(), 1) << "the delayed save was cancelled by Done";

    tab->toggleEdit();
    tab->toggleEdit();
    ASSERT_TRUE(waitUntil([this] { return syncReasons.size() == 2; }));
    EXPECT_EQ(summaryEdits(), 1) << "an unchanged text sends nothing";
}

TEST_F(MeetingSummaryTabTest, ASummaryRegeneratedDuringAnEditIsKeptBesideIt)
{
    tab->toggleEdit();
    tab->setEditedText("# Weekly\n\nMy notes\n");
    ASSERT_TRUE(waitUntil([this] { return syncReasons.size() == 1; }));

    // A re-summarize lands while the editor is still open.
    const MeetingSummary fresh{"New gist", {"Decided"}, {}, {}, {}};
    QCoro::Task<void> writing = service->writeSummary(fresh, id, "Weekly", outputFolder(), false);
    ASSERT_TRUE(waitUntil([&] { return read(summaryFile) == fresh.toMarkdown("Weekly").toUtf8(); }));
    EXPECT_TRUE(tab->isEditing()) << "no reload while editing";

    tab->setEditedText("# Weekly\n\nMy notes, more\n");
    tab->toggleEdit();
    const QString kept = QFileInfo(summaryFile).dir().filePath("summary-regenerated.md");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(kept); }));
    ASSERT_TRUE(waitUntil([&] { return read(summaryFile) == "# Weekly\n\nMy notes, more\n"; }));
    EXPECT_EQ(read(kept), fresh.toMarkdown("Weekly").toUtf8());
    ASSERT_TRUE(waitUntil([this] { return !tab->notice().isEmpty(); }));
    EXPECT_TRUE(tab->notice().contains("summary-regenerated.md"));
}

TEST_F(MeetingSummaryTabTest, AnEditDuringARenameIsSavedInTheRenamedFolder)
{
    tab->toggleEdit();
    tab->setEditedText("# Weekly\n\nMy notes\n");
    QSignalSpy renamed(&views->files(), &MeetingFileActions::renameFinished);
    views->files().rename(id, "Budget review");
    ASSERT_TRUE(waitUntil([&] { return renamed.count() == 1; }));
    const std::optional<QString> path = meeting(id).summaryFilePath;
    ASSERT_TRUE(path && *path != "Meetings/weekly/summary.md") << "the folder moved";
    const QString movedFile = QDir(outputFolder()).filePath(*path);

    tab->toggleEdit();
    ASSERT_TRUE(waitUntil([&] { return read(movedFile) == "# Weekly\n\nMy notes\n"; }));
    EXPECT_FALSE(QFileInfo::exists(summaryFile));
    EXPECT_EQ(QFileInfo(movedFile).dir().entryList({"summary-*"}), QStringList{}) << "the rename's heading is no foreign change";
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(tab->notice(), "");
}

TEST_F(MeetingSummaryTabTest, FailedAndQueuedSavesAreNoForeignChange)
{
    // A save that cannot land (summary.md is a folder for a moment) leaves the
    // file as the editor read it.
    tab->toggleEdit();
    QFile::remove(summaryFile);
    QDir().mkpath(summaryFile);
    tab->setEditedText("# Weekly\n\nLost\n");
    tab->toggleEdit();
    bool attempted = false;
    QCoro::Task<void> probing = reachTurn(&service->fileQueue(), id, &attempted);
    ASSERT_TRUE(waitUntil([&] { return attempted; }));
    QDir(summaryFile).removeRecursively();
    writeFile(summaryFile, "# Weekly\n\n> Gist\n");

    // Two saves wait behind other work on the meeting, then land in order.
    SignalLatch release;
    QCoro::Task<void> holding = holdTurn(&service->fileQueue(), id, &release);
    tab->toggleEdit();
    tab->setEditedText("# Weekly\n\nFirst\n");
    tab->toggleEdit();
    tab->toggleEdit();
    tab->setEditedText("# Weekly\n\nSecond\n");
    tab->toggleEdit();
    release.fire();
    ASSERT_TRUE(waitUntil([&] { return read(summaryFile) == "# Weekly\n\nSecond\n"; }));

    tab->toggleEdit();
    tab->setEditedText("# Weekly\n\nThird\n");
    tab->toggleEdit();
    ASSERT_TRUE(waitUntil([&] { return read(summaryFile) == "# Weekly\n\nThird\n"; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(QFileInfo(summaryFile).dir().entryList({"summary-*"}), QStringList{});
    EXPECT_EQ(tab->notice(), "");
}

TEST_F(MeetingSummaryTabTest, WhatTheTabShowsWithoutAReadableFile)
{
    struct Case {
        const char* name;
        std::optional<QString> path;
        std::optional<MeetingSummary> summary;
        QString state;
    };
    const Case cases[] = {
        {"a climbing path", "Meetings/../../outside.md", std::nullopt, "failed"},
        {"an absolute path", summaryFile, std::nullopt, "failed"},
        {"a missing file", "Meetings/weekly/gone.md", std::nullopt, "failed"},
        {"the stored summary", std::nullopt, MeetingSummary{"Gist", {}, {"Act"}, {}, {}}, "fallback"},
        {"an empty stored summary", std::nullopt, MeetingSummary{"Gist", {}, {}, {}, {}}, "fallback"},
        {"nothing", std::nullopt, std::nullopt, "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changeMeeting(id, [&](MeetingEntry& m) {
            m.summaryFilePath = c.path;
            m.summary = c.summary;
            m.oneLiner = QString::fromLatin1(c.name);
        });
        MeetingSummaryTab fresh(*state, views->services(), views->files(), id);
        ASSERT_TRUE(waitUntil([&] { return fresh.state() == c.state; }));
    }
    const QVariantList sections = MeetingSummaryTab::sectionsOf({"Gist", {}, {"Act"}, {}, {"Ask"}});
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].toMap().value("heading"), "Action Items");
    EXPECT_EQ(sections[1].toMap().value("color"), "pink");
    EXPECT_TRUE(MeetingSummaryTab::sectionsOf({"Gist", {}, {}, {}, {}}).isEmpty());

    // A refused path is never written either.
    changeMeeting(id, [this](MeetingEntry& m) { m.summaryFilePath = summaryFile; });
    writeFile(summaryFile, "# Weekly\n");
    MeetingSummaryTab refused(*state, views->services(), views->files(), id);
    refused.toggleEdit();
    refused.setEditedText("overwritten");
    refused.toggleEdit();
    waitUntil([] { return false; }, std::chrono::milliseconds(700));
    EXPECT_EQ(read(summaryFile), "# Weekly\n");
}

TEST_F(MeetingsPageFixture, TheTranscriptTabShowsTheRichestSource)
{
    const QUuid id = addMeeting(1);
    const QString diarized = workingFile(id, "diarized.json");
    const QString timestamped = workingFile(id, "timestamped.json");
    const QString plain = workingFile(id, "transcript.txt");
    struct Case {
        const char* name;
        std::optional<QByteArray> diarized, timestamped, plain;
        QString kind;
    };
    const QByteArray chunks = R"([{"startTime":0,"endTime":45,"text":"one"},{"startTime":45,"endTime":90.5,"text":"two"}])";
    const Case cases[] = {
        {"speakers first", diarizedJson({{"S1", "hi"}, {"SPEAKER_UNKNOWN", "?"}}, 1), chunks, "text", "diarized"},
        {"no segments: the chunks", diarizedJson({}, 0), chunks, "text", "timestamped"},
        {"broken chunks: the text", std::nullopt, "not json", "plain words", "plain"},
        {"an empty text: nothing", std::nullopt, std::nullopt, "", "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [path, bytes] : {std::pair{diarized, c.diarized}, {timestamped, c.timestamped}, {plain, c.plain}}) {
            QFile::remove(path);
            if (bytes)
                writeFile(path, *bytes);
        }
        changeMeeting(id, [&](MeetingEntry& m) {
            m.status.value = MeetingStatus::Completed{};
            m.diarizedTranscriptFilePath = QUrl::fromLocalFile(diarized);
            m.transcriptFilePath = QUrl::fromLocalFile(plain);
        });
        MeetingTranscriptTab tab(*state, id);
        ASSERT_TRUE(waitUntil([&] { return tab.kind() != "loading"; }));
        EXPECT_EQ(tab.kind(), c.kind);
    }

    writeFile(diarized, diarizedJson({{"S1", "hi"}, {"SPEAKER_UNKNOWN", "?"}}, 1));
    MeetingTranscriptTab tab(*state, id);
    ASSERT_TRUE(waitUntil([&] { return tab.kind() == "diarized"; }));
    EXPECT_EQ(tab.headerText(), "1 speaker detected");
    ASSERT_EQ(tab.rowCount(), 2);
    EXPECT_EQ(tab.data(tab.index(0), MeetingTranscriptTab::SpeakerLabelRole), "Speaker 1");
    EXPECT_EQ(tab.data(tab.index(0), MeetingTranscriptTab::TimeTextRole), QString::fromUtf8("0:00 \u2013 0:05"));
    EXPECT_EQ(tab.data(tab.index(1), MeetingTranscriptTab::SpeakerLabelRole), "?");
    EXPECT_TRUE(tab.data(tab.index(1), MeetingTranscriptTab::UnknownSpeakerRole).toBool());
}

TEST_F(MeetingsPageFixture, OnlyTheNewestTranscriptReadIsShown)
{
    const QUuid id = addMeeting(1);
    const QString first = workingFile(id, "first.json");
    const QString second = workingFile(id, "second.json");
    // The older file is large so that its read ends last.
    QList<std::pair<QString, QString>> many;
    for (int i = 0; i < 20000; ++i)
        many.append({QStringLiteral("S1"), QStringLiteral("old")});
    writeFile(first, diarizedJson(many, 1));
    writeFile(second, diarizedJson({{"S2", "new"}}, 2));
    changeMeeting(id, [&](MeetingEntry& m) {
        m.status.value = MeetingStatus::Completed{};
        m.diarizedTranscriptFilePath = QUrl::fromLocalFile(first);
    });
    MeetingTranscriptTab tab(*state, id);
    changeMeeting(id, [&](MeetingEntry& m) { m.diarizedTranscriptFilePath = QUrl::fromLocalFile(second); });
    ASSERT_TRUE(waitUntil([&] { return tab.kind() == "diarized"; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(tab.headerText(), "2 speakers detected");
    EXPECT_EQ(tab.rowCount(), 1);

    // The same path recorded again does not reload.
    QSignalSpy reloads(&tab, &QAbstractItemModel::modelReset);
    changeMeeting(id, [](MeetingEntry& m) { m.speakerCount = 2; });
    EXPECT_EQ(reloads.count(), 0);
}

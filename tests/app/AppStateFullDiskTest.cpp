// Everything the central state writes, on a disk that fills while the app
// runs: each save that fails is said in the message the window shows, the
// last good copy stays whole, what was not saved is held in memory, and it is
// written by itself once there is room, so that it is there after a restart.
#include "AppStateFixture.h"
#include "support/SmallVolume.h"

#include <QJsonObject>

#include <functional>

namespace {

NoteEntry note(const QString& title)
{
    const QDateTime t = QDateTime::currentDateTimeUtc();
    return NoteEntry{QUuid::createUuid(), title, QStringLiteral("text"), t, t, 0, "en", {}};
}

QJsonDocument readJson(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
}

class FullDiskStateTest : public AppStateFixture {
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        store.reset();
        ASSERT_TRUE(volume.error().isEmpty()) << volume.error().toStdString();
        root = diskFolder;
        storePath = QDir(root).filePath(QStringLiteral("defaults.sqlite3"));
        documents = QDir(root).filePath(QStringLiteral("Documents"));
        dictionaryPath = QDir(root).filePath(QStringLiteral("data/personal-dictionary.json"));
        QDir().mkpath(documents);
        QDir().mkpath(QDir(root).filePath(QStringLiteral("data")));
        store = std::make_unique<DefaultsStore>(storePath);
        timing.saveRetry = std::chrono::milliseconds(50);
    }

    QString notePath(const QUuid& id) const
    {
        return QDir(exportRoot()).filePath(QStringLiteral("Notes/default/") + wendle::json::uuidText(id) +
                                           QStringLiteral(".json"));
    }

    QString diskFolder = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("disk"));
    SmallVolume volume{diskFolder, 8 * 1024 * 1024};
};

struct Kind {
    const char* records;  // as the message names them
    // Makes a change that must be saved, with the disk full.
    std::function<void(AppState&)> change;
    // Whether the state started again holds the change.
    std::function<bool(AppState&)> kept;
};

TEST_F(FullDiskStateTest, EachKindOfRecordThatCannotBeSavedIsSaidHeldAndWrittenOnceThereIsRoom)
{
    const TranscriptionEntry dictation{QUuid::createUuid(), QStringLiteral("Ask not what your country can do"),
                                       QStringLiteral("whisper-tiny.en"), QDateTime::currentDateTimeUtc(), 11.0, "en"};
    MeetingEntry standUp;
    standUp.id = QUuid::createUuid();
    standUp.title = QStringLiteral("Stand-up");
    standUp.date = QDateTime::currentDateTimeUtc();
    standUp.status = MeetingStatus{MeetingStatus::Completed{}};
    standUp.audioFilePath = QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav"));
    standUp.consentAcknowledgedAt = standUp.date;
    FileTranscriptionEntry interview;
    interview.id = QUuid::createUuid();
    interview.fileName = QStringLiteral("interview.mp3");
    interview.status = FileTranscriptionStatus{FileTranscriptionStatus::Completed{}};
    const NoteEntry draft = note(QStringLiteral("draft"));

    const Kind kinds[] = {
        {"dictation history", [&](AppState& s) { s.addTranscription(dictation); },
         [&](AppState& s) {
             return !s.transcriptionHistory().isEmpty() && s.transcriptionHistory().last().id == dictation.id
                    && s.transcriptionHistory().last().text == dictation.text;
         }},
        {"meetings", [&](AppState& s) { s.setMeetings({standUp}); },
         [&](AppState& s) { return s.meetings().size() == 1 && s.meetings().first().title == standUp.title; }},
        {"transcriptions", [&](AppState& s) { s.setFileTranscriptions({interview}); },
         [&](AppState& s) {
             return s.fileTranscriptions().size() == 1 && s.fileTranscriptions().first().fileName == interview.fileName;
         }},
        {"settings", [](AppState& s) { s.setOllamaHost(QStringLiteral("http://studio:11434")); },
         [](AppState& s) { return s.ollamaHost() == QStringLiteral("http://studio:11434"); }},
        {"personal dictionary",
         [](AppState& s) {
             s.modifyPersonalDictionary(
                 [](PersonalDictionary& d) { d.add(PersonalDictionaryEntry::create(QStringLiteral("Wendle"))); });
         },
         [](AppState& s) { return s.personalDictionary().entries.size() == 2; }},
        {"notes",
         [&](AppState& s) {
             s.updateNote(draft.id, [](NoteEntry& n) { n.title = QStringLiteral("final"); });
             s.saveNoteToDisk(s.notes().first());
         },
         [&](AppState& s) { return s.notes().size() == 1 && s.notes().first().title == QStringLiteral("final"); }},
    };

    AppState* s = &start();
    // The files already written before the disk fills.
    s->modifyPersonalDictionary(
        [](PersonalDictionary& d) { d.add(PersonalDictionaryEntry::create(QStringLiteral("Kubernetes"))); });
    s->addNote(draft);

    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.records);
        // What the start scheduled is written before the disk fills.
        ASSERT_TRUE(wendle::test::waitUntil([&] { return !s->hasPendingSaves(); }));
        const QByteArray dictionaryBefore = readJson(dictionaryPath).toJson();
        const QByteArray noteBefore = readJson(notePath(draft.id)).toJson();
        ASSERT_FALSE(dictionaryBefore.isEmpty());
        ASSERT_FALSE(noteBefore.isEmpty());
        ASSERT_TRUE(volume.fill());
        kind.change(*s);
        ASSERT_TRUE(wendle::test::waitUntil([&] { return !s->unsavedChanges().isEmpty(); }));
        const QString message = s->unsavedChanges().message();
        EXPECT_TRUE(message.startsWith(QStringLiteral("Wendle couldn't save your "))) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(kind.records))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("database or disk is full"))
                    || message.contains(QStringLiteral("No space left on device")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("free some space"))) << message.toStdString();
        // The last good files are whole while the disk stays full.
        EXPECT_EQ(readJson(dictionaryPath).toJson(), dictionaryBefore);
        EXPECT_EQ(readJson(notePath(draft.id)).toJson(), noteBefore);

        volume.makeRoom();
        ASSERT_TRUE(wendle::test::waitUntil([&] { return s->unsavedChanges().isEmpty(); }));
        EXPECT_TRUE(s->unsavedChanges().message().isEmpty());
        s = &restart();
        EXPECT_TRUE(kind.kept(*s));
    }
}

// Held changes get one more try at quitting: a disk freed just before the
// app goes still receives them.
TEST_F(FullDiskStateTest, WhatIsHeldIsWrittenWhenTheAppQuits)
{
    timing.saveRetry = std::chrono::hours(1);
    AppState& s = start();
    ASSERT_TRUE(volume.fill());
    s.setOllamaHost(QStringLiteral("http://late:11434"));
    ASSERT_FALSE(s.unsavedChanges().isEmpty());
    volume.makeRoom();
    state.reset();
    store = std::make_unique<DefaultsStore>(storePath);
    EXPECT_EQ(store->string("ollamaHost"), QStringLiteral("http://late:11434"));
}

}  // namespace

// The real wendle binary started while the disk that holds its data is full:
// it must not take its store for damaged. It says what happened and what to
// do, leaves every file as it was and ends; once the user made room it starts
// with everything the store held. Once running, what the user types into the
// scratchpad while the disk is full is said to be unsaved, the file keeps
// what was saved before, and the text is written as soon as there is room.
#include "BinaryApp.h"
#include "app/DefaultsStore.h"
#include "base/records/JsonValues.h"
#include "base/records/TranscriptionEntry.h"
#include "support/SmallVolume.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The text of the one history entry SetUp seeds; the first test looks for it as the start of a
// Home list row's name, followed by ", ".
const QString kDictation = QStringLiteral("Ask not what your country can do for you");

// SHA-256 of the whole file, or an empty array when it cannot be opened, so an empty digest taken
// before the run means the store is missing.
QByteArray digest(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

// Members are built in declaration order: `dataFolder` is set before `volume` is made over it with
// 16 × 1024 × 1024 = 16,777,216 bytes. SetUp only runs after that, so the store it seeds is
// written under the folder the volume was given.
class FullDiskStartBinary : public ::testing::Test, protected BinaryApp {
protected:
    void SetUp() override
    {
        // Stops before seeding anything when the volume reported an error.
        ASSERT_TRUE(volume.error().isEmpty()) << volume.error().toStdString();
        DefaultsStore store(storePath);
        // Marking onboarding done and the current version's notes as seen lets the app open
        // straight onto its pages.
        ASSERT_TRUE(store.setBool("hasCompletedOnboarding", true));
        ASSERT_TRUE(store.setString("lastSeenWhatsNewVersion", WENDLE_VERSION));
        const QList<TranscriptionEntry> history{{QUuid::createUuid(), kDictation, "whisper-tiny.en",
                                                 QDateTime::currentDateTime().addSecs(-60), 3.0, "en"}};
        // Seeds one history entry holding `kDictation`, so a later start can be checked for
        // keeping what the store held; each write is asserted so a failed seed stops the test.
        ASSERT_TRUE(store.setData("transcriptionHistory", wendle::json::encode(wendle::json::encodeList(history)).value()));
    }

    QString dataFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
    SmallVolume volume{dataFolder, 16 * 1024 * 1024};
    QString storePath = QDir(dataFolder).filePath("defaults.sqlite3");

    // The message over every page about what is not saved; empty while
    // everything is.
    QString unsavedMessage() const
    {
        // Takes a fresh accessibility snapshot on every call and returns the first node with the
        // prefix, so polling it follows the window as it changes.
        for (const auto& node : AtspiTree().snapshot("Wendle")) {
            if (node.name.startsWith("Wendle couldn't save your "))
                return node.name;
        }
        return {};
    }
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    // Returns "<missing>" instead of an empty array, so a file that cannot be opened never equals
    // an expected text and an empty file is told apart from an absent one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST_F(FullDiskStartBinary, AFullDiskStopsTheStartWithWhatToDoAndLeavesTheStoreForTheNextStart)
{
    const QByteArray before = digest(storePath);
    // An empty digest means the store was never written, which would make the later comparison
    // prove nothing.
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(volume.fill());

    ASSERT_TRUE(launch("heading", "Wendle can't start: the disk is full", std::chrono::seconds(60)))
        << dump().toStdString() << output().toStdString();
    bool advised = false;
    // True once any single label carries all three parts: the store's path, the advice and the
    // assurance.
    for (const auto& node : all("label", "")) {
        advised = advised
                  || (node.name.contains(storePath) && node.name.contains("Free some space on that disk")
                      && node.name.contains("Nothing in it has been changed or removed"));
    }
    EXPECT_TRUE(advised) << dump().toStdString();
    const auto ok = find("push button", "OK");
    ASSERT_TRUE(ok) << dump().toStdString();
    click(*ok);
    ASSERT_TRUE(app.waitForFinished(20000)) << "closing the notice ends the app";
    // Closing the notice must end the process within 20,000 ms and with exit code 1.
    EXPECT_EQ(app.exitCode(), 1);

    EXPECT_EQ(digest(storePath), before);
    // A file named defaults.sqlite3.corrupt* beside the store would show the app set it aside as
    // damaged.
    const QStringList aside = QDir(dataFolder).entryList({"defaults.sqlite3.corrupt*"}, QDir::Files);
    EXPECT_TRUE(aside.isEmpty()) << aside.join(", ").toStdString();

    volume.makeRoom();
    ASSERT_TRUE(launch("push button", "Home")) << dump().toStdString() << output().toStdString();
    ASSERT_TRUE(reveal("push button", "Recent Activity")) << dump().toStdString();
    bool shown = false;
    for (const auto& row : all("list item", "", false))
        shown = shown || row.name.startsWith(kDictation + ", ");
    EXPECT_TRUE(shown) << "the dictation the store held is on the home page\n" << dump().toStdString();
}

TEST_F(FullDiskStartBinary, ScratchpadTextTypedOntoAFullDiskIsSaidUnsavedAndWrittenOnceThereIsRoom)
{
    const QString scratchpad = QDir(dataFolder).filePath("scratchpad.txt");
    ASSERT_TRUE(launch("push button", "Home")) << dump().toStdString() << output().toStdString();
    ASSERT_TRUE(reveal("text", "Scratchpad")) << dump().toStdString();
    ASSERT_TRUE(clickUntil("text", "Scratchpad", [&] {
        const auto pad = find("text", "Scratchpad");
        return pad && pad->focused;
    })) << dump().toStdString();
    run("xdotool", {"type", "--delay", "20", "buy stamps"});
    // The first text must reach the file before the disk is filled, so what the file held before
    // is known.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return contents(scratchpad) == "buy stamps"; }))
        << contents(scratchpad).toStdString();
    ASSERT_TRUE(unsavedMessage().isEmpty()) << unsavedMessage().toStdString();

    ASSERT_TRUE(volume.fill());
    run("xdotool", {"type", "--delay", "20", " and envelopes"});
    QString message;
    // The lambda keeps the last message it saw, so a timeout prints it.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return (message = unsavedMessage()).contains("scratchpad"); },
                                        std::chrono::seconds(30)))
        << "the window says nothing of the scratchpad (" << message.toStdString() << ")\n"
        << output().toStdString();
    EXPECT_TRUE(message.contains("free some space")) << message.toStdString();
    // The earlier save stays whole while the new text cannot be written.
    EXPECT_EQ(contents(scratchpad), "buy stamps") << "the file saved before is whole";

    volume.makeRoom();
    // Once there is room the whole typed text is written without further input, and the message
    // then goes away.
    EXPECT_TRUE(wendle::test::waitUntil([&] { return contents(scratchpad) == "buy stamps and envelopes"; },
                                        std::chrono::seconds(30)))
        << contents(scratchpad).toStdString();
    EXPECT_TRUE(wendle::test::waitUntil([&] { return unsavedMessage().isEmpty(); }, std::chrono::seconds(30)))
        << unsavedMessage().toStdString();
}

}  // namespace

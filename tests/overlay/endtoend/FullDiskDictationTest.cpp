// A dictation while the disk that holds the app's data is full: the words
// still reach the focused field, the window says that the history could not
// be saved, and once the user makes room the dictation is written by itself,
// so that it is in the store the next start reads. The recording, too large
// to hold, is said to be lost, and no cut-off clip is left.
#include "RunningApp.h"
#include "../../ui/main/AtspiTree.h"
#include "support/SmallVolume.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace running_app;

class FullDiskDictation : public RunningAppDictation {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(volume.error().isEmpty()) << volume.error().toStdString();
        RunningAppDictation::SetUp();
    }

    // The window's message about what is not saved, once it shows.
    QString unsavedMessage() const { return windowText(QStringLiteral("Wendle couldn't save your ")); }
    // The window's text that holds `part`, once it shows.
    static QString windowText(const QString& part)
    {
        for (const AtspiTree::Node& node : AtspiTree().snapshot(QStringLiteral("Wendle"))) {
            if (node.name.contains(part))
                return node.name;
        }
        return {};
    }

    // The app's data folder on a small disk of its own, mounted before the
    // app starts and fetches its model there.
    SmallVolume volume{QFileInfo(DefaultsStore::standardPath()).absolutePath(), 96 * 1024 * 1024};
};

TEST_F(FullDiskDictation, ADictationThatCannotBeSavedIsSaidAndWrittenOnceThereIsRoom)
{
    Target target(DICTATION_TARGET);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return target.printed("ready"); }));
    focusWindowNamed("^Dictation Target$");
    ASSERT_TRUE(volume.fill());

    dictate(kHoldOption, kReleaseOption);
    waitForTheDelivery();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !target.fieldText().trimmed().isEmpty(); },
                                        std::chrono::seconds(30)))
        << log().toStdString();
    const QString typed = target.fieldText().trimmed();
    QString message;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return !(message = unsavedMessage()).isEmpty(); },
                                        std::chrono::seconds(30)))
        << "the window says nothing; the app logged:\n"
        << log().toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("dictation history"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("free some space"))) << message.toStdString();
    EXPECT_TRUE(lastHistoryText().isEmpty()) << "nothing could be written";
    const QString lost = QStringLiteral("Wendle couldn't keep the recording of a dictation");
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !windowText(lost).isEmpty(); }, std::chrono::seconds(30)))
        << "the window says nothing of the recording; it says: " << unsavedMessage().toStdString();
    const QDir clips(QFileInfo(DefaultsStore::standardPath()).absolutePath() + QStringLiteral("/DictationAudio"));
    EXPECT_TRUE(clips.entryList(QDir::Files | QDir::Hidden).isEmpty()) << clips.entryList().join(", ").toStdString();

    volume.makeRoom();
    QString stored;
    ASSERT_TRUE(wendle::test::waitUntil([&] { return (stored = lastHistoryText()) == typed; }, std::chrono::seconds(60)))
        << "stored: " << stored.toStdString() << "\ntyped: " << typed.toStdString() << "\n"
        << log().toStdString();
    EXPECT_TRUE(wendle::test::waitUntil([&] { return unsavedMessage().isEmpty(); }, std::chrono::seconds(30)));
}

}  // namespace

// The real wendle binary started by a user who may not write the folder that
// holds its data (it belongs to someone else): it must not start on an empty
// store nor set the user's store aside. It names the cause and the file, says
// what to do, changes nothing and ends with an error.
#include "BinaryApp.h"
#include "app/DefaultsStore.h"
#include "base/records/JsonValues.h"
#include "base/records/TranscriptionEntry.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// An owner no account on the machine has.
constexpr uid_t kOtherOwner = 4242;

// Every file under the folder with its owner, mode and contents.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        QByteArray state = QByteArray::number(info.st_uid) + ' ' + QByteArray::number(info.st_mode, 8) + ' ';
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            state += QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        files.insert(path, state);
    }
    return files;
}

bool chownAll(const QString& folder, uid_t owner)
{
    bool done = ::chown(QFile::encodeName(folder).constData(), owner, owner) == 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        done = ::chown(QFile::encodeName(it.next()).constData(), owner, owner) == 0 && done;
    return done;
}

class UnwritableStoreBinary : public ::testing::Test, protected BinaryApp {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::geteuid(), 0u) << "the test hands the data folder to another owner";
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        {
            DefaultsStore store(storePath);
            ASSERT_TRUE(store.setBool("hasCompletedOnboarding", true));
            ASSERT_TRUE(store.setString("lastSeenWhatsNewVersion", WENDLE_VERSION));
            const QList<TranscriptionEntry> history{{QUuid::createUuid(), "Meet me at the station at noon",
                                                     "whisper-tiny.en", QDateTime::currentDateTime().addSecs(-60), 3.0,
                                                     "en"}};
            ASSERT_TRUE(store.setData("transcriptionHistory",
                                      wendle::json::encode(wendle::json::encodeList(history)).value()));
        }
        ASSERT_TRUE(chownAll(dataFolder, kOtherOwner));
        // The app runs as this same user but without the powers that let
        // root past file permissions: the folder is someone else's to it.
        launcher = {"setpriv", "--bounding-set=-all", "--inh-caps=-all", "--"};
    }

    QString dataFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
    QString storePath = QDir(dataFolder).filePath("defaults.sqlite3");
};

TEST_F(UnwritableStoreBinary, AStoreItMayNotWriteStopsTheStartAndIsLeftAsItWas)
{
    const QMap<QString, QByteArray> before = snapshot(dataFolder);
    ASSERT_TRUE(before.contains(storePath));

    ASSERT_TRUE(launch("heading", "Wendle can't start: its data can't be opened", std::chrono::seconds(60)))
        << dump().toStdString() << output().toStdString();
    bool explained = false;
    for (const auto& node : all("label", "")) {
        explained = explained
                    || (node.name.contains("isn't allowed to read and write its settings and history (" + storePath)
                        && node.name.contains("Nothing in it has been changed or removed")
                        && node.name.contains("Make sure " + dataFolder + " and the files in it belong to you"));
    }
    EXPECT_TRUE(explained) << dump().toStdString();
    const auto ok = find("push button", "OK");
    ASSERT_TRUE(ok) << dump().toStdString();
    click(*ok);
    ASSERT_TRUE(app.waitForFinished(20000)) << "closing the notice ends the app";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 1);

    const QMap<QString, QByteArray> after = snapshot(dataFolder);
    EXPECT_EQ(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_TRUE(output().contains("Wendle can't start: its data can't be opened")) << output().toStdString();
}

}  // namespace

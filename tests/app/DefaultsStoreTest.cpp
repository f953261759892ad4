/*
 * Tests DefaultsStore, a key-value settings store kept in an SQLite file. Values read back with
 * their kind after reopening, and readers answer according to the stored kind. A file that is not
 * a database is renamed aside as .corrupt, .corrupt.1 and so on, with its -wal journal, and a
 * fresh store starts in its place. A database whose defaults table has another shape, or a disk
 * too full to open on, gives an open failure and leaves the files untouched. FullDiskStoreTest
 * puts the store on a 4 MiB SmallVolume to reproduce the full disk.
 */
#include "app/DefaultsStore.h"
#include "support/SmallVolume.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>


namespace {

class DefaultsStoreTest : public ::testing::Test {
protected:
    QString path = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("store.sqlite3"));
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty bytes, so a missing file compares equal to empty
    // content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every file of the folder with a digest of its bytes.
QMap<QString, QByteArray> folderDigest(const QString& folder)
{
    QMap<QString, QByteArray> digest;
    // QDir::Hidden also lists dot-files, so .filler shows up and is dropped before comparing.
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        digest.insert(file.fileName(), QCryptographicHash::hash(fileBytes(file.filePath()), QCryptographicHash::Sha256));
    return digest;
}

// A store on a small disk of its own, holding a user's settings and a
// history big enough that rewriting it needs room the journal lacks.
class FullDiskStoreTest : public ::testing::Test {
protected:
    // The store opened here closes when SetUp ends, so each test opens the file afresh.
    void SetUp() override
    {
        ASSERT_TRUE(volume.error().isEmpty()) << volume.error().toStdString();
        DefaultsStore store(path);
        ASSERT_TRUE(store.setBool("hasCompletedOnboarding", true));
        ASSERT_TRUE(store.setData("transcriptionHistory", history));
    }

    QString folder = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("disk"));
    SmallVolume volume{folder, 4 * 1024 * 1024};
    QString path = QDir(folder).filePath(QStringLiteral("defaults.sqlite3"));
    // 300 KiB of one repeated byte, 307200 bytes.
    QByteArray history = QByteArray(300 * 1024, 'h');
};

// Each kind written in one session reads back after reopening. The integer comes back through
// number() as 42.0, and empty data reads as present but empty.
TEST_F(DefaultsStoreTest, ValuesKeepTheirKindAcrossReopening)
{
    {
        DefaultsStore store(path);
        EXPECT_TRUE(store.setBool("b", true));
        EXPECT_TRUE(store.setInteger("i", 42));
        EXPECT_TRUE(store.setDouble("d", 1.5));
        EXPECT_TRUE(store.setString("s", QStringLiteral("héllo")));
        EXPECT_TRUE(store.setData("data", QByteArray("\x00\x01", 2)));
        EXPECT_TRUE(store.setData("empty", QByteArray()));
        EXPECT_TRUE(store.setArray("a", {1, QStringLiteral("x")}));
        EXPECT_TRUE(store.setDictionary("m", {{"k", QStringLiteral("v")}}));
    }
    DefaultsStore store(path);
    EXPECT_EQ(store.kind("b"), DefaultsStore::Kind::Boolean);
    EXPECT_EQ(store.storedBool("b"), true);
    EXPECT_EQ(store.number("i"), 42.0);
    EXPECT_EQ(store.number("d"), 1.5);
    EXPECT_EQ(store.string("s"), QStringLiteral("héllo"));
    EXPECT_EQ(store.data("data"), QByteArray("\x00\x01", 2));
    EXPECT_EQ(store.data("empty"), QByteArray(""));
    EXPECT_EQ(store.array("a"), (QVariantList{1, QStringLiteral("x")}));
    EXPECT_EQ(store.dictionary("m"), (QVariantMap{{"k", QStringLiteral("v")}}));
    EXPECT_TRUE(store.remove("s"));
    // Checked through a new store on the same file, so the removal has reached the file.
    EXPECT_FALSE(DefaultsStore(path).contains("s"));
}

TEST_F(DefaultsStoreTest, ReadersFollowTheKindOfTheStoredValue)
{
    DefaultsStore store(path);
    store.setString("text", "YES");
    store.setString("no", "NO");
    store.setInteger("one", 1);
    store.setData("blob", "true");
    struct Case {
        const char* key;
        bool boolReading;
        bool isStoredBool;
        bool isString;
        bool isData;
        bool isNumber;
    };
    // Per case: "YES" reads as true and "NO" as false, integer 1 reads as true and also as a
    // string, and data holding "true" reads as neither a bool nor a string.
    const Case cases[] = {
        {"absent", false, false, false, false, false}, {"text", true, false, true, false, false},
        {"no", false, false, true, false, false},       {"one", true, false, true, false, true},
        {"blob", false, false, false, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store.boolReading(c.key), c.boolReading) << c.key;
        EXPECT_EQ(store.storedBool(c.key).has_value(), c.isStoredBool) << c.key;
        EXPECT_EQ(store.string(c.key).has_value(), c.isString) << c.key;
        EXPECT_EQ(store.data(c.key).has_value(), c.isData) << c.key;
        EXPECT_EQ(store.number(c.key).has_value(), c.isNumber) << c.key;
    }
}

// 4096 'x' bytes are no database: the file is renamed whole to path.corrupt, and a new store is
// created in its place.
TEST_F(DefaultsStoreTest, AFileThatIsNoStoreIsKeptAsideAndAFreshStoreStarts)
{
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    DefaultsStore store(path);
    EXPECT_TRUE(store.setBool("works", true));
    EXPECT_EQ(QFile(path + ".corrupt").size(), 4096);
    EXPECT_EQ(DefaultsStore(path).storedBool("works"), true);
}

// A second damaged file goes to .corrupt.1, so the first one set aside, and its journal kept as
// .corrupt-wal, are not overwritten.
TEST_F(DefaultsStoreTest, EachDamagedStoreIsKeptUnderANameOfItsOwnWithItsJournal)
{
    const QByteArray first(4096, 'x');
    const QByteArray firstJournal("journal of the first store");
    const QByteArray second(8192, 'y');
    writeBytes(path, first);
    writeBytes(path + "-wal", firstJournal);
    {
        DefaultsStore store(path);
        // Setting a file aside still counts as a successful open: openFailure is empty while
        // keptAsideAs names the renamed file.
        EXPECT_FALSE(store.openFailure());
        EXPECT_EQ(store.keptAsideAs(), path + ".corrupt");
        EXPECT_TRUE(store.setBool("fresh", true));
    }
    writeBytes(path, second);
    DefaultsStore store(path);
    EXPECT_EQ(store.keptAsideAs(), path + ".corrupt.1");
    // The first one set aside is still there, whole, with its journal.
    EXPECT_EQ(fileBytes(path + ".corrupt"), first);
    EXPECT_EQ(fileBytes(path + ".corrupt-wal"), firstJournal);
    EXPECT_EQ(fileBytes(path + ".corrupt.1"), second);
    EXPECT_TRUE(store.setBool("works", true));
    EXPECT_EQ(DefaultsStore(path).storedBool("works"), true);
}

// A valid database whose defaults table lacks a key column fails to open with Cause::other and the
// SQLite message. It is not renamed and writes are refused, so its rows stay where they were.
TEST_F(DefaultsStoreTest, AReadableFileWhoseTableHasAnotherShapeIsLeftAlone)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "shape");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE defaults (name TEXT, setting BLOB)"));
        ASSERT_TRUE(q.exec("INSERT INTO defaults VALUES ('theme', 'dark')"));
    }
    // The connection must be out of scope before removeDatabase, or Qt warns that it is still in
    // use.
    QSqlDatabase::removeDatabase("shape");
    {
        DefaultsStore store(path);
        ASSERT_TRUE(store.openFailure());
        EXPECT_EQ(store.openFailure()->cause, DefaultsStore::OpenFailure::Cause::other);
        EXPECT_EQ(store.openFailure()->reason, QStringLiteral("no such column: key"));
        EXPECT_FALSE(store.keptAsideAs());
        EXPECT_FALSE(store.setBool("x", true));
    }
    EXPECT_FALSE(QFileInfo::exists(path + ".corrupt"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "shape");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT name, setting FROM defaults"));
        ASSERT_TRUE(q.next()) << "the rows are where they were";
        EXPECT_EQ(q.value(1).toString(), QStringLiteral("dark"));
    }
    QSqlDatabase::removeDatabase("shape");
}

// The disk fills while the app is away: opening needs room for the
// journal's index and is refused. The store is not taken for damaged:
// nothing is moved, removed or written, and once there is room again it
// opens with everything it held.
TEST_F(FullDiskStoreTest, AStoreOnAFullDiskIsLeftAsItWasAndOpensOnceThereIsRoom)
{
    // Digest taken before filling, so the folder can be compared byte for byte afterwards.
    const QMap<QString, QByteArray> before = folderDigest(folder);
    ASSERT_TRUE(volume.fill());
    {
        DefaultsStore store(path);
        ASSERT_TRUE(store.openFailure());
        EXPECT_EQ(store.openFailure()->cause, DefaultsStore::OpenFailure::Cause::noSpace)
            << store.openFailure()->reason.toStdString();
        EXPECT_FALSE(store.keptAsideAs());
        // Writes are refused while opening has failed.
        EXPECT_FALSE(store.setBool("hasCompletedOnboarding", false));
    }
    // Twice, as a user would try again.
    DefaultsStore(path).openFailure();
    QMap<QString, QByteArray> after = folderDigest(folder);
    // The .filler entry is left out of the comparison, as is any journal or index that was not
    // there before.
    after.remove(".filler");
    // SQLite may leave an empty journal and index behind; the store itself is untouched.
    for (const QString& leftover : {QStringLiteral("defaults.sqlite3-wal"), QStringLiteral("defaults.sqlite3-shm")}) {
        if (!before.contains(leftover))
            after.remove(leftover);
    }
    EXPECT_EQ(after, before);

    // Once room is made, the same file opens with both values SetUp stored.
    volume.makeRoom();
    DefaultsStore store(path);
    EXPECT_FALSE(store.openFailure());
    EXPECT_EQ(store.storedBool("hasCompletedOnboarding"), true);
    EXPECT_EQ(store.data("transcriptionHistory"), history);
}

}  // namespace

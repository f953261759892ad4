/*
 * Tests the local folder walk behind Drive sync and the temporary upload files. It covers which
 * files LocalDriveWalk::collect keeps and how the walk reports folders it cannot read. It also
 * checks the mode, name and layout of multipart upload bodies, and that the startup sweep deletes
 * only leftover bodies. Each test builds its tree under scratchDir(), and the permission tests
 * give access back before asserting.
 */
#include "DriveTestSupport.h"

#include "drive/DriveErrors.h"
#include "drive/DriveTempFiles.h"
#include "drive/GoogleDriveAPIClient.h"
#include "drive/LocalDriveWalk.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace wendle::test;

TEST(LocalWalk, CollectsRegularFilesOfTheThreeFoldersWithoutFollowingLinks)
{
    const QString root = scratchDir() + QStringLiteral("/out");
    const QString elsewhere = scratchDir() + QStringLiteral("/elsewhere");
    // Of these, only Meetings/m/summary.md and Notes/default/1.json are expected back. A file at
    // the root, one under Recordings, dot-named entries, a name containing '..' and the lower-case
    // meetings folder are all left out.
    writeFile(root + QStringLiteral("/Notes/default/1.json"), "{}");
    writeFile(root + QStringLiteral("/Meetings/m/summary.md"), "12345");
    writeFile(root + QStringLiteral("/notes.txt"), "x");
    writeFile(root + QStringLiteral("/Recordings/a.wav"), "x");
    writeFile(root + QStringLiteral("/Notes/.DS_Store"), "x");
    writeFile(root + QStringLiteral("/Notes/.hidden/inside.md"), "x");
    writeFile(root + QStringLiteral("/Notes/a..b.txt"), "x");
    writeFile(root + QStringLiteral("/meetings/x.md"), "x");
    writeFile(elsewhere + QStringLiteral("/secret.txt"), "secret");
    // Three links lead outside the root: a file link and a folder link inside Meetings, and a
    // top-level Transcriptions that is itself a link. None may contribute files, so secret.txt
    // never appears.
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/secret.txt"), root + QStringLiteral("/Meetings/m/link.txt")));
    ASSERT_TRUE(QFile::link(elsewhere, root + QStringLiteral("/Meetings/linked")));
    ASSERT_TRUE(QFile::link(elsewhere, root + QStringLiteral("/Transcriptions")));

    const LocalDriveScan scan = LocalDriveWalk::collect(root);
    // Skipped links do not count as unreadable folders.
    EXPECT_TRUE(scan.unreadableFolders.isEmpty());
    ASSERT_EQ(scan.files.size(), 2);
    EXPECT_EQ(scan.files[0].relativePath, QStringLiteral("Meetings/m/summary.md"));
    EXPECT_EQ(scan.files[0].filename, QStringLiteral("summary.md"));
    // byteCount is the file size, five bytes for "12345", and modifiedAt is compared at
    // millisecond precision.
    EXPECT_EQ(scan.files[0].byteCount, 5);
    EXPECT_EQ(scan.files[0].modifiedAt.toMSecsSinceEpoch(),
              QFileInfo(root + QStringLiteral("/Meetings/m/summary.md")).lastModified().toMSecsSinceEpoch());
    EXPECT_EQ(scan.files[1].relativePath, QStringLiteral("Notes/default/1.json"));
    EXPECT_EQ(scan.files[1].path, root + QStringLiteral("/Notes/default/1.json"));
}

TEST(LocalWalk, AMissingRootIsReportedNotReadAsEmpty)
{
    // A root that does not exist yields one unreadable entry with an empty relative path, so a
    // caller can tell it apart from an empty output folder.
    const LocalDriveScan scan = LocalDriveWalk::collect(scratchDir() + QStringLiteral("/absent"));
    EXPECT_TRUE(scan.files.isEmpty());
    EXPECT_EQ(scan.unreadableFolders, QStringList{QString()});
}

TEST(LocalWalk, AnUnlistableSubfolderIsReported)
{
    // Permission bits do not stop the superuser, so the locked folder would list and the test
    // would prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root lists every folder";
    const QString root = scratchDir() + QStringLiteral("/out");
    writeFile(root + QStringLiteral("/Meetings/locked/a.md"), "a");
    // With every permission bit removed the owner cannot list the folder. The report names that
    // folder's relative path, not the file inside it.
    ASSERT_TRUE(QFile::setPermissions(root + QStringLiteral("/Meetings/locked"), QFileDevice::Permissions()));
    const LocalDriveScan scan = LocalDriveWalk::collect(root);
    // Permissions are restored before the expectation runs, so the scratch tree can be removed
    // whatever the outcome.
    QFile::setPermissions(root + QStringLiteral("/Meetings/locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(scan.unreadableFolders, QStringList{QStringLiteral("Meetings/locked")});
}

TEST(LocalWalk, UploadBodiesAreOwnerOnlyAndTheStartupSweepRemovesOnlyThem)
{
    // Pointing TMPDIR into the scratch folder makes QDir::tempPath, and with it the upload bodies
    // and the sweep, use a private folder; mkpath creates that folder.
    qputenv("TMPDIR", (scratchDir() + QStringLiteral("/tmp")).toUtf8());
    QDir().mkpath(QDir::tempPath());
    const QString local = scratchDir() + QStringLiteral("/a.md");
    writeFile(local, "content");
    const QString body = writeMultipartBody(R"({"name":"a.md"})", local, QStringLiteral("text/markdown"), "B");
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(body).constData(), &info), 0);
    // Mode 0600 lets only the owner read or write the body, which holds the file's content.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(QFileInfo(body).fileName().startsWith(QStringLiteral("WendleDriveUpload-")));
    QFile f(body);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The body has two parts under boundary B: the JSON metadata, then the file with the given
    // content type. Lines end in CRLF and the body closes with --B--.
    EXPECT_EQ(f.readAll(), "--B\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n{\"name\":\"a.md\"}\r\n--B\r\n"
                           "Content-Type: text/markdown\r\n\r\ncontent\r\n--B--\r\n");
    // A source file that does not exist makes writeMultipartBody throw DriveFileError.
    EXPECT_THROW(writeMultipartBody("{}", scratchDir() + QStringLiteral("/missing"), QStringLiteral("x"), "B"),
                 DriveFileError);

    // The sweep deletes only names that have both the WendleDriveUpload- prefix and the .multipart
    // suffix. The prefix with another extension, and the extension alone, both survive.
    writeFile(QDir::temp().filePath(QStringLiteral("WendleDriveUpload-0A1B.multipart")), "x");
    writeFile(QDir::temp().filePath(QStringLiteral("WendleDriveUpload-0A1B.txt")), "x");
    writeFile(QDir::temp().filePath(QStringLiteral("other.multipart")), "x");
    DriveTempFiles::cleanupStaleTempFiles();
    const QStringList left = QDir::temp().entryList(QDir::Files);
    EXPECT_EQ(QSet<QString>(left.begin(), left.end()),
              (QSet<QString>{QStringLiteral("WendleDriveUpload-0A1B.txt"), QStringLiteral("other.multipart")}));
}

TEST(LocalWalk, AFolderThatListsButCannotBeSearchedIsReported)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root searches every folder";
    const QString root = scratchDir() + QStringLiteral("/out");
    writeFile(root + QStringLiteral("/Notes/default/a.json"), "{}");
    const QString folder = root + QStringLiteral("/Notes/default");
    // Read without execute lets the folder be listed but not entered, so its files cannot be
    // reached; that too is reported as unreadable.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner));
    const LocalDriveScan scan = LocalDriveWalk::collect(root);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(scan.unreadableFolders, QStringList{QStringLiteral("Notes/default")});
}

/*
 * Tests DrivePaths' string helpers and DriveSyncService's manifest re-keying after a folder
 * rename. The path helpers work only on '/'-separated relative paths; the tests pin down empty
 * components, which top-level folders are mirrored, and component-boundary matching. The rename
 * test checks that entries move with their Drive ids and metadata, and that sibling folders
 * sharing a string prefix stay where they are.
 */
#include "drive/DrivePaths.h"
#include "drive/DriveSyncService.h"

#include <gtest/gtest.h>

namespace {

// Only relativePath is set; computeNeededParentPaths reads nothing else in these cases.
LocalDriveFile file(const QString& relativePath)
{
    LocalDriveFile f;
    f.relativePath = relativePath;
    return f;
}

}  // namespace

TEST(DrivePaths, ParentAndLastComponentIgnoreEmptyComponents)
{
    struct Case {
        QString path, parent, last;
    };
    // Leading, trailing and doubled slashes are skipped. A path with no non-empty component has an
    // empty parent, while lastComponent returns the input unchanged ("///" stays "///").
    const QList<Case> cases{
        {"Meetings/2024-05-02 Weekly/summary.md", "Meetings/2024-05-02 Weekly", "summary.md"},
        {"Meetings", "", "Meetings"},
        {"/Notes//a/", "Notes", "a"},
        {"", "", ""},
        {"///", "", "///"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DrivePaths::parentPath(c.path), c.parent) << c.path.toStdString();
        EXPECT_EQ(DrivePaths::lastComponent(c.path), c.last) << c.path.toStdString();
    }
}

TEST(DrivePaths, OnlyTheThreeExportFoldersAreMirrored)
{
    // The first component must be exactly Meetings, Transcriptions or Notes, with matching case; a
    // leading slash is allowed. Any ".." is rejected, even inside a name such as a..b, and the
    // bare folder name itself counts as managed.
    const QList<std::pair<QString, bool>> cases{
        {"Meetings/a.md", true},      {"Transcriptions/t.txt", true}, {"Notes/default/1.json", true},
        {"/Notes/x", true},           {"notes.txt", false},           {"Recordings/a.wav", false},
        {"meetings/x.md", false},     {"Notes/a..b.txt", false},      {"Notes/../etc/passwd", false},
        {"", false},                  {"Notes", true},
    };
    for (const auto& [path, managed] : cases)
        EXPECT_EQ(DrivePaths::isAppManagedRelativePath(path), managed) << path.toStdString();
}

TEST(DrivePaths, NeededFoldersAreEveryAncestorOfAFile)
{
    const QSet<QString> needed = DrivePaths::computeNeededParentPaths(
        {file("Meetings/a/b/x.md"), file("Notes/default/1.json"), file("top.txt")});
    // A file at the top level adds no folder; nested files add every ancestor up to their
    // top-level folder.
    EXPECT_EQ(needed, (QSet<QString>{"Meetings/a/b", "Meetings/a", "Meetings", "Notes/default", "Notes"}));
    const QSet<QString> paths{"Notes/Old", "Notes/New/a.md"};
    EXPECT_TRUE(DrivePaths::folderHoldsFile("Notes", paths));
    // The folder holds a file only if some path lies strictly below it; a path equal to the folder
    // does not count.
    EXPECT_FALSE(DrivePaths::folderHoldsFile("Notes/Old", paths));  // a file of that name is not content
    // Matching is by whole component, so "Notes/Ne" does not hold "Notes/New/a.md".
    EXPECT_FALSE(DrivePaths::folderHoldsFile("Notes/Ne", paths));
}

TEST(DrivePaths, ARenameMovesEveryEntryBelowTheFolderWithItsIds)
{
    DriveSyncService::FileManifest files{
        {"Notes/Old/a.md", {"Notes/Old/a.md", "fa", QDateTime::fromSecsSinceEpoch(5), 3, QStringLiteral("sum")}},
        {"Notes/Old/sub/b.md", {"Notes/Old/sub/b.md", "fb", QDateTime::fromSecsSinceEpoch(6), 4, std::nullopt}},
        {"Notes/Older/c.md", {"Notes/Older/c.md", "fc", QDateTime::fromSecsSinceEpoch(7), 5, std::nullopt}},
    };
    DriveSyncService::FolderManifest folders{
        {"Notes/Old", {"Notes/Old", "d1"}}, {"Notes/Old/sub", {"Notes/Old/sub", "d2"}}, {"Notes/Older", {"Notes/Older", "d3"}}};
    // "d1" is the Drive id of the renamed folder, which keeps that id under its new key.
    DriveSyncService::rekeyManifestUnderRename("Notes/Old", "Notes/New", "d1", files, folders);
    EXPECT_EQ(folders.keys().size(), 3);
    EXPECT_EQ(folders.value("Notes/New").driveFolderId, QStringLiteral("d1"));
    EXPECT_EQ(folders.value("Notes/New/sub"), (GoogleDriveSyncedFolder{"Notes/New/sub", "d2"}));
    // "Notes/Older" shares the string prefix "Notes/Old" but is a different folder, so it is left
    // untouched.
    EXPECT_TRUE(folders.contains("Notes/Older"));
    // The moved entry's own relativePath is rewritten too, while its id, timestamp, size and
    // checksum are kept.
    EXPECT_EQ(files.value("Notes/New/a.md"),
              (GoogleDriveSyncedFile{"Notes/New/a.md", "fa", QDateTime::fromSecsSinceEpoch(5), 3, QStringLiteral("sum")}));
    EXPECT_EQ(files.value("Notes/New/sub/b.md").driveFileId, QStringLiteral("fb"));
    EXPECT_TRUE(files.contains("Notes/Older/c.md"));
    EXPECT_EQ(files.size(), 3);
}

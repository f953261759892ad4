/*
 * Tests the Drive mirror run against the Drive fake. It covers which export files are mirrored,
 * how local edits, renames and deletions turn into requests, how requests made during a run fold
 * together, and how failures leave the config, manifest and remote tree. The failures include 503
 * and 403 replies, unreadable folders, remote items removed by others and a trashed root. Each
 * test writes files under outputRoot() with put(), signs in through the fixture, calls sync(), and
 * then compares mirrored(), the recorded requests and the log lines. Request counts start from a
 * saved mark, so only the run under test is counted.
 */
#include "DriveTestSupport.h"

#include "base/WendleLog.h"
#include "drive/GoogleDriveOAuth.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace wendle::test;

namespace {

// The value drive.tree gives for a folder entry.
const QByteArray kFolder = "<folder>";

int countLines(const QStringList& lines, const QString& needle)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(needle); }));
}

// Returns the requests recorded after index mark, which means only those from the runs since the
// mark was taken.
QList<RecordedRequest> since(const FakeDriveServer& drive, qsizetype mark)
{
    return drive.requests().mid(mark);
}

}  // namespace

class DriveSync : public DriveFixture {
protected:
    // Writes six files that must be mirrored and five that must not.
    void putExports()
    {
        put(QStringLiteral("Meetings/2024-05-02 Weekly/summary.md"), "# Weekly\n");
        put(QStringLiteral("Meetings/2024-05-02 Weekly/transcript.txt"), "hello there");
        put(QStringLiteral("Meetings/Old/notes.md"), "old meeting");
        put(QStringLiteral("Transcriptions/call.txt"), "first take");
        put(QStringLiteral("Notes/default/A1.json"), R"({"id":"A1"})");
        put(QStringLiteral("Notes/default/B2.json"), R"({"id":"B2"})");
        // Never mirrored: outside the three folders, hidden, or with "..".
        put(QStringLiteral("notes.txt"), "top");
        // Outside the Meetings, Transcriptions and Notes folders.
        put(QStringLiteral("Recordings/a.wav"), "RIFF");
        // "meetings" is lower case, so it does not match Meetings. The test expects the folder
        // names to be compared with case taken into account.
        put(QStringLiteral("meetings/x.md"), "lower case");
        put(QStringLiteral("Notes/.hidden"), "dot");
        put(QStringLiteral("Notes/a..b.txt"), "dots");
    }
};

TEST_F(DriveSync, MirrorsTheThreeFoldersAndFollowsEditsRenamesAndDeletions)
{
    putExports();
    signInDirectly();
    sync(QStringLiteral("google_connected"));
    EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Synced);
    const QMap<QString, QByteArray> first{
        {QStringLiteral("Meetings"), kFolder},
        {QStringLiteral("Meetings/2024-05-02 Weekly"), kFolder},
        {QStringLiteral("Meetings/2024-05-02 Weekly/summary.md"), "# Weekly\n"},
        {QStringLiteral("Meetings/2024-05-02 Weekly/transcript.txt"), "hello there"},
        {QStringLiteral("Meetings/Old"), kFolder},
        {QStringLiteral("Meetings/Old/notes.md"), "old meeting"},
        {QStringLiteral("Transcriptions"), kFolder},
        {QStringLiteral("Transcriptions/call.txt"), "first take"},
        {QStringLiteral("Notes"), kFolder},
        {QStringLiteral("Notes/default"), kFolder},
        {QStringLiteral("Notes/default/A1.json"), R"({"id":"A1"})"},
        {QStringLiteral("Notes/default/B2.json"), R"({"id":"B2"})"},
    };
    EXPECT_EQ(mirrored(), first);
    EXPECT_EQ(countLines(logLines(), QStringLiteral("[DriveSync] Synced (google_connected) in")), 1);
    // A first run uploads all six local files and deletes nothing.
    EXPECT_EQ(countLines(logLines(), QStringLiteral("— 6 local, 6 uploaded, 0 deleted")), 1);
    EXPECT_EQ(state().googleDriveSyncedFiles().size(), 6);
    // The manifest is tied to this output root. A later test relies on this when the root changes.
    EXPECT_EQ(state().googleDriveSyncManifestRoot(), outputRoot());

    // Nothing changed: only the remote root is checked.
    qsizetype mark = drive.requests().size();
    sync();
    // With no local change, the run only checks the remote root with a single GET.
    ASSERT_EQ(driveRequestsSince(mark), 1);
    EXPECT_EQ(drive.requests().last().method, "GET");
    EXPECT_TRUE(drive.requests().last().path.startsWith(QLatin1String("/drive/v3/files/")));

    // A renamed folder is one rename and no upload.
    ASSERT_TRUE(QDir(outputRoot()).rename(QStringLiteral("Meetings/2024-05-02 Weekly"),
                                          QStringLiteral("Meetings/2024-05-02 Planning")));
    mark = drive.requests().size();
    sync();
    const QList<RecordedRequest> renameRun = since(drive, mark);
    // Two requests: the root check, then one PATCH whose body holds only the new name. The two
    // files inside the folder are not uploaded again.
    ASSERT_EQ(renameRun.size(), 2);
    EXPECT_EQ(renameRun[1].method, "PATCH");
    EXPECT_EQ(QJsonDocument::fromJson(renameRun[1].body).object(),
              (QJsonObject{{QStringLiteral("name"), QStringLiteral("2024-05-02 Planning")}}));

    // An edit, a file deletion and a folder deletion.
    put(QStringLiteral("Transcriptions/call.txt"), "second, longer take");
    ASSERT_TRUE(QFile::remove(QDir(outputRoot()).filePath(QStringLiteral("Notes/default/B2.json"))));
    ASSERT_TRUE(QDir(QDir(outputRoot()).filePath(QStringLiteral("Meetings/Old"))).removeRecursively());
    // Traced: the 4 local files are the two Planning files, call.txt and A1.json. The 1 upload is
    // call.txt. The 2 deletions are B2.json and the Meetings/Old folder, whose notes.md goes along
    // with it.
    sync();
    QMap<QString, QByteArray> last = first;
    last.remove(QStringLiteral("Meetings/2024-05-02 Weekly"));
    last.remove(QStringLiteral("Meetings/2024-05-02 Weekly/summary.md"));
    last.remove(QStringLiteral("Meetings/2024-05-02 Weekly/transcript.txt"));
    last.insert(QStringLiteral("Meetings/2024-05-02 Planning"), kFolder);
    last.insert(QStringLiteral("Meetings/2024-05-02 Planning/summary.md"), "# Weekly\n");
    last.insert(QStringLiteral("Meetings/2024-05-02 Planning/transcript.txt"), "hello there");
    last.remove(QStringLiteral("Meetings/Old"));
    last.remove(QStringLiteral("Meetings/Old/notes.md"));
    last.remove(QStringLiteral("Notes/default/B2.json"));
    last.insert(QStringLiteral("Transcriptions/call.txt"), "second, longer take");
    EXPECT_EQ(mirrored(), last);
    EXPECT_EQ(countLines(logLines(), QStringLiteral("— 4 local, 1 uploaded, 2 deleted")), 1);
    EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Synced);
    // The progress value is cleared once the run ends.
    EXPECT_FALSE(state().googleDriveSyncProgress());

    // The stored manifest reads back equal in a new process, so nothing is re-sent.
    restart();
    mark = drive.requests().size();
    sync();
    EXPECT_EQ(driveRequestsSince(mark), 1);
}

TEST_F(DriveSync, RequestsDuringARunFoldIntoOneFollowUpWithTheLatestReason)
{
    put(QStringLiteral("Notes/default/A1.json"), "{}");
    signInDirectly();
    // The first request starts a run at once. The next three arrive during that run and fold into
    // one follow-up run that uses the last reason, "manual", so two runs are logged.
    service().queueFullSync(QStringLiteral("google_connected"));
    ASSERT_TRUE(service().isSyncActive());
    service().queueFullSync(QStringLiteral("note_saved"));
    service().queueFullSync(QStringLiteral("meeting_exported"));
    service().queueFullSync(QStringLiteral("manual"));
    EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Syncing);
    waitIdle();
    const QStringList lines = logLines();
    EXPECT_EQ(countLines(lines, QStringLiteral("[DriveSync] Synced (")), 2);
    EXPECT_EQ(countLines(lines, QStringLiteral("[DriveSync] Synced (manual)")), 1);
    EXPECT_EQ(countLines(lines, QStringLiteral("Synced (note_saved)")) + countLines(lines, QStringLiteral("Synced (meeting_exported)")), 0);
}

TEST_F(DriveSync, RequestsWhileOffOrSignedOutChangeNothingOrAskToConnect)
{
    // While the mirror is off, a request leaves the config exactly at disabled() and starts no
    // run.
    service().queueFullSync(QStringLiteral("manual"));
    EXPECT_EQ(state().googleDriveSync(), GoogleDriveSyncConfig::disabled());
    EXPECT_FALSE(service().isSyncActive());

    GoogleDriveSyncConfig on = state().googleDriveSync();
    on.isEnabled = true;
    on.status = GoogleDriveSyncStatus::Synced;
    // Enabled but with no stored refresh token: the run fails with the connect text, marks its
    // start time, and sends nothing to Drive.
    state().setGoogleDriveSync(on);
    service().queueFullSync(QStringLiteral("manual"));
    waitIdle();
    EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Failed);
    EXPECT_EQ(state().googleDriveSync().error, QStringLiteral("Connect Google Drive to sync the Wendle folder."));
    EXPECT_TRUE(state().googleDriveSync().lastSyncStartedAt);
    EXPECT_FALSE(service().isSyncActive());
    EXPECT_TRUE(drive.requests().isEmpty());
}

TEST_F(DriveSync, ThreeUnavailableRepliesWaitTwoAndEightSecondsThenFail)
{
    put(QStringLiteral("Notes/default/A1.json"), "{}");
    signInDirectly();
    // Three 503 replies in a row. The fixture's clock records the waits between attempts, 2 s and
    // then 8 s, instead of actually sleeping.
    drive.script(FakeDriveServer::any(), {FakeResponse::json(503, "busy-1"), FakeResponse::json(503, "busy-2"),
                                          FakeResponse::json(503, "busy-3")});
    sync();
    EXPECT_EQ(clock->waits, (QList<std::chrono::milliseconds>{std::chrono::seconds(2), std::chrono::seconds(8)}));
    EXPECT_EQ(drive.requests().size(), 3);
    EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Failed);
    EXPECT_EQ(state().googleDriveSync().error, QStringLiteral("Google Drive is temporarily unavailable. Sync will retry."));
    // This failure keeps the mirror enabled and keeps the token, and the error text says sync will
    // retry.
    EXPECT_TRUE(state().googleDriveSync().isEnabled);
    EXPECT_TRUE(storedRefreshToken());
    const QStringList lines = logLines();
    ASSERT_EQ(countLines(lines, QStringLiteral("[DriveSync] Sync failed after ")), 1);
    // The log line ends with the last reply's status and body.
    EXPECT_EQ(countLines(lines, QStringLiteral("s: HTTP 503: busy-3")), 1);
}

TEST_F(DriveSync, ForbiddenDuringTheFilePhaseAsksToReconnect)
{
    put(QStringLiteral("Notes/default/A1.json"), "{}");
    signInDirectly();
    // The create fails, the lookup finds nothing, and the second create fails too.
    drive.script(FakeDriveServer::uploads(), {FakeResponse::json(403, "no access"), FakeResponse::json(403, "no access")});
    sync();
    // A 403 during the file phase is reported as an invalid sign-in. Only one log line carries it,
    // and no file is recorded as synced.
    EXPECT_EQ(state().googleDriveSync().error,
              QStringLiteral("Google Drive sign-in is no longer valid. Reconnect Google Drive in Settings."));
    EXPECT_EQ(countLines(logLines(), QStringLiteral("HTTP 403: no access")), 1);
    EXPECT_TRUE(state().googleDriveSyncedFiles().isEmpty());
}

TEST_F(DriveSync, DisconnectDuringARunStopsItWithoutChangingState)
{
    put(QStringLiteral("Notes/default/A1.json"), "{}");
    signInDirectly();
    const QString token = *storedRefreshToken();
    // The first upload hangs, which keeps the run active while the disconnect happens.
    drive.script(FakeDriveServer::uploads(), {FakeResponse::hang()});
    service().queueFullSync(QStringLiteral("manual"));
    ASSERT_TRUE(waitUntil([&] { return drive.holdCount() == 1; }));
    service().queueFullSync(QStringLiteral("note_saved"));  // parked, then dropped by the disconnect
    service().disconnectGoogleDrive();
    waitIdle();
    EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Disabled);
    EXPECT_FALSE(state().googleDriveSync().isEnabled);
    // The remote root folder ID survives the disconnect. The reconnect test relies on this to
    // reuse the root.
    EXPECT_TRUE(state().googleDriveSync().remoteRootFolderId);
    EXPECT_FALSE(state().googleDriveSyncProgress());
    EXPECT_TRUE(state().googleDriveSyncedFiles().isEmpty());
    EXPECT_FALSE(storedRefreshToken());
    EXPECT_EQ(events, QStringList{QStringLiteral("disconnected")});
    // Revocation completes asynchronously. The revoked refresh token must no longer be valid.
    ASSERT_TRUE(waitUntil([&] { return oauth.revoked().size() == 1; }));
    EXPECT_FALSE(oauth.isValidRefreshToken(oauth.revoked().first()));
    EXPECT_NE(oauth.revoked().first(), QString());
    EXPECT_EQ(countLines(logLines(), QStringLiteral("[DriveSync] Synced (")), 0);
    Q_UNUSED(token);
}

TEST_F(DriveSync, AnUnreadableRootStopsTheRunAndSparesRemoteFiles)
{
    // A folder next to outputRoot, chosen through the summary-directory bookmark, becomes the
    // output root for this run.
    const QString chosen = QDir(outputRoot()).filePath(QStringLiteral("../Chosen"));
    writeFile(chosen + QStringLiteral("/Notes/default/A1.json"), "{}");
    writeFile(chosen + QStringLiteral("/Transcriptions/t.txt"), "t");
    state().setSummaryDirectoryBookmark(QDir::cleanPath(chosen).toUtf8());
    signInDirectly();
    sync();
    const QMap<QString, QByteArray> before = mirrored();
    // Five entries: Notes, Notes/default, A1.json, Transcriptions and t.txt.
    ASSERT_EQ(before.size(), 5);

    // The chosen folder disappears while the app runs.
    ASSERT_TRUE(QDir(chosen).removeRecursively());
    qsizetype mark = drive.requests().size();
    // The chosen folder is gone. The run fails before sending any DELETE and leaves the remote
    // tree exactly as it was.
    sync();
    EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Failed);
    EXPECT_EQ(state().googleDriveSync().error,
              QStringLiteral("The Wendle output folder could not be read, so nothing was synced or deleted on Google Drive."));
    for (const RecordedRequest& r : since(drive, mark))
        EXPECT_NE(r.method, "DELETE");
    EXPECT_EQ(mirrored(), before);

    // Next launch: the output folder falls back to Documents/Wendle, whose
    // manifest is another folder's: same names are adopted, nothing deleted.
    put(QStringLiteral("Notes/default/A1.json"), R"({"v":2})");
    put(QStringLiteral("Meetings/m/summary.md"), "m");
    // After the restart, the output root falls back to Documents/Wendle, but the manifest still
    // belongs to the chosen folder. Remote items with the same paths are adopted: A1.json is
    // updated in place, t.txt is kept even though it is missing locally, and nothing is deleted or
    // duplicated.
    restart();
    mark = drive.requests().size();
    sync();
    EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Synced);
    for (const RecordedRequest& r : since(drive, mark))
        EXPECT_NE(r.method, "DELETE");
    const QMap<QString, QByteArray> adopted = mirrored();
    EXPECT_EQ(adopted.value(QStringLiteral("Notes/default/A1.json")), R"({"v":2})");
    EXPECT_EQ(adopted.value(QStringLiteral("Transcriptions/t.txt")), "t");
    EXPECT_EQ(adopted.value(QStringLiteral("Meetings/m/summary.md")), "m");
    EXPECT_TRUE(drive.duplicatePaths(drive.topFolders(QStringLiteral("Wendle")).first()).isEmpty());
    // The manifest now belongs to the fallback root, so deletions are applied again.
    EXPECT_EQ(state().googleDriveSyncManifestRoot(), outputRoot());

    // From now on the manifest is this folder's, and deletions follow it.
    ASSERT_TRUE(QFile::remove(QDir(outputRoot()).filePath(QStringLiteral("Meetings/m/summary.md"))));
    sync();
    EXPECT_FALSE(mirrored().contains(QStringLiteral("Meetings/m/summary.md")));
    EXPECT_TRUE(mirrored().contains(QStringLiteral("Transcriptions/t.txt")));
}

TEST_F(DriveSync, AnUnreadableSubfolderStopsTheRunBeforeAnyDeletion)
{
    // Root ignores permission bits, so the locked folder would stay readable and the test would
    // prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    put(QStringLiteral("Meetings/a/summary.md"), "a");
    put(QStringLiteral("Notes/default/A1.json"), "{}");
    signInDirectly();
    sync();
    const QString locked = QDir(outputRoot()).filePath(QStringLiteral("Meetings/a"));
    // Removing all permissions makes Meetings/a unreadable. They are restored right after the run,
    // before any assertion, so the scratch folder can still be cleaned up.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    const qsizetype mark = drive.requests().size();
    sync();
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Failed);
    // The error names the unreadable folder by its quoted relative path.
    EXPECT_TRUE(state().googleDriveSync().error->contains(QStringLiteral("\"Meetings/a\"")));
    for (const RecordedRequest& r : since(drive, mark))
        EXPECT_NE(r.method, "DELETE");
    EXPECT_TRUE(mirrored().contains(QStringLiteral("Meetings/a/summary.md")));
}

TEST_F(DriveSync, ATrashedRemoteRootIsReplacedAndEverythingUploadedAgain)
{
    put(QStringLiteral("Notes/default/A1.json"), "{}");
    signInDirectly();
    sync();
    const QString oldRoot = *state().googleDriveSync().remoteRootFolderId;
    // With the old root trashed, the next run creates a new root and uploads the file again, and
    // the manifest ends up listing one file.
    drive.items()[oldRoot].trashed = true;
    sync();
    const QString newRoot = *state().googleDriveSync().remoteRootFolderId;
    EXPECT_NE(newRoot, oldRoot);
    EXPECT_EQ(mirrored().value(QStringLiteral("Notes/default/A1.json")), "{}");
    EXPECT_EQ(state().googleDriveSyncedFiles().size(), 1);
}

TEST_F(DriveSync, StartupTakesUpAnInterruptedRunOrSwitchesOffWithoutSignIn)
{
    put(QStringLiteral("Notes/default/A1.json"), "{}");
    // A Syncing status left behind by an interrupted run. With no stored refresh token, recovery
    // switches the mirror off. With a token, it runs with the reason startup_recovery.
    GoogleDriveSyncConfig interrupted;
    interrupted.isEnabled = true;
    interrupted.status = GoogleDriveSyncStatus::Syncing;
    state().setGoogleDriveSync(interrupted);
    service().recoverInterruptedSyncIfNeeded();
    EXPECT_TRUE(waitUntil([&] { return state().googleDriveSync().status == GoogleDriveSyncStatus::Disabled; }));
    EXPECT_FALSE(state().googleDriveSync().isEnabled);

    state().setGoogleDriveSync(interrupted);
    storeRefreshToken(oauth.grantRefreshToken());
    service().recoverInterruptedSyncIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return state().googleDriveSync().status == GoogleDriveSyncStatus::Synced; }));
    waitIdle();
    EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Synced);
    EXPECT_EQ(countLines(logLines(), QStringLiteral("[DriveSync] Synced (startup_recovery)")), 1);
}

TEST_F(DriveSync, ProgressCountsDeletionsThenUploads)
{
    // Three files are synced and then deleted locally, and two new files are added. The next run
    // does three deletions and two uploads.
    for (const char* name : {"a", "b", "c"})
        put(QStringLiteral("Notes/default/%1.json").arg(QLatin1String(name)), "{}");
    signInDirectly();
    sync();
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(QFile::remove(QDir(outputRoot()).filePath(QStringLiteral("Notes/default/%1.json").arg(QLatin1String(name)))));
    put(QStringLiteral("Notes/default/d.json"), "{}");
    put(QStringLiteral("Notes/default/e.json"), "{}");
    QList<GoogleDriveSyncProgress> seen;
    QObject::connect(&state(), &AppState::googleDriveSyncProgressChanged, &state(), [&] {
        if (state().googleDriveSyncProgress())
            seen.append(*state().googleDriveSyncProgress());
    });
    sync();
    QList<GoogleDriveSyncProgress> expected;
    // The run reports progress from 0 to 5 with a total of 5, deletions counted first, and clears
    // the value when it finishes.
    for (qint64 i = 0; i <= 5; ++i)
        expected.append({i, 5});
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(state().googleDriveSyncProgress());
    EXPECT_EQ(countLines(logLines(), QStringLiteral("— 2 local, 2 uploaded, 3 deleted")), 1);
}

TEST_F(DriveSync, ReconnectingKeepsTheManifestAndUploadsNothingAgain)
{
    put(QStringLiteral("Meetings/m/summary.md"), "m");
    signInDirectly();
    sync();
    const QString root = *state().googleDriveSync().remoteRootFolderId;
    // Disconnecting keeps the manifest and the root ID, so the run after reconnecting only checks
    // the root.
    service().disconnectGoogleDrive();
    EXPECT_EQ(state().googleDriveSyncedFiles().size(), 1);
    signInDirectly();
    const qsizetype mark = drive.requests().size();
    sync(QStringLiteral("google_connected"));
    EXPECT_EQ(driveRequestsSince(mark), 1);
    EXPECT_EQ(state().googleDriveSync().remoteRootFolderId, root);
    EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Synced);
}

TEST_F(DriveSync, RemoteItemsRemovedByOthersFailOneRunAndAreRecreatedByTheNext)
{
    put(QStringLiteral("Meetings/m/summary.md"), "v1");
    put(QStringLiteral("Notes/default/A1.json"), "{}");
    signInDirectly();
    sync();
    const QString root = drive.topFolders(QStringLiteral("Wendle")).first();
    // Returns the ID of the first item with that name. The names looked up here are unique in this
    // tree.
    const auto idOf = [&](const QString& name) {
        for (const FakeDriveItem& item : drive.items()) {
            if (item.name == name)
                return item.id;
        }
        return QString();
    };

    struct Case {
        const char* name;
        QString removedRemotely;
        QString editedLocally;
    };
    const QList<Case> cases{
        {"file removed on Drive", QStringLiteral("A1.json"), QStringLiteral("Notes/default/A1.json")},
        {"folder removed on Drive", QStringLiteral("m"), QStringLiteral("Meetings/m/new.md")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the item directly from the fake's map stands for another client deleting it.
        // The first run fails with "not found". The second must succeed, include the local edit
        // and create no duplicates.
        drive.items().remove(idOf(c.removedRemotely));
        put(c.editedLocally, "changed");
        sync();
        EXPECT_EQ(state().googleDriveSync().error, QStringLiteral("A file was not found on Google Drive."));
        sync();
        EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Synced);
        EXPECT_EQ(drive.tree(root).value(c.editedLocally), "changed");
        EXPECT_TRUE(drive.duplicatePaths(root).isEmpty());
    }
    // When folder m was recreated, its old summary.md was uploaded again with its original
    // content.
    EXPECT_EQ(drive.tree(root).value(QStringLiteral("Meetings/m/summary.md")), "v1");
}

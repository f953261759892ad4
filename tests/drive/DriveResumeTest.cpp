/*
 * Checks that a second process finishes a Drive mirror run that was killed partway through. The
 * test seeds six export files and an enabled, Synced config in the SQLite store, and scripts the
 * Drive server to hang on the fourth upload. It starts the child with "sync" and kills it while
 * that upload is held. It then starts the child again with "recover" and waits for it to exit.
 * Finally it checks that the remote tree has one Wendle root with no duplicate paths and every
 * expected file and folder, that no multipart bodies are left in the private TMPDIR, and that the
 * store records six files and six folders.
 */
#include "DriveTestSupport.h"

#include "drive/GoogleDriveOAuth.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>

using namespace wendle::test;

namespace {

// Returns the names of the multipart upload bodies in the given folder. Both children get this
// folder as TMPDIR, so the count shows how many upload bodies are sitting on disk.
QStringList uploadBodies(const QString& tempDir)
{
    return QDir(tempDir).entryList({QStringLiteral("WendleDriveUpload-*.multipart")}, QDir::Files);
}

}  // namespace

// A child process syncing against the fakes is killed while the fake holds
// one of its uploads; a second process on the same store and keyring takes
// the run up at start-up and completes the mirror without duplicates.
TEST(DriveResume, ASecondProcessCompletesTheMirrorAfterAKill)
{
    // Both children copy the system environment, so they see the same client ID and secret that
    // the OAuth fake was built with.
    qputenv("GOOGLE_DRIVE_OAUTH_CLIENT_ID", kClientId.toUtf8());
    qputenv("GOOGLE_DRIVE_OAUTH_CLIENT_SECRET", kClientSecret.toUtf8());
    FakeGoogleOAuth oauth(kClientId, kClientSecret);
    // Drive accepts a request only when its access token came from this OAuth fake, so each child
    // has to refresh its token through it.
    FakeDriveServer drive([&](const QString& token) { return oauth.isValidAccessToken(token); });
    exportEndpoints(oauth, drive);

    const QString folder = scratchDir();
    const QString output = QDir(folder).filePath(QStringLiteral("Documents/Wendle"));
    const QMap<QString, QByteArray> files{
        {QStringLiteral("Meetings/m1/summary.md"), "s1"},   {QStringLiteral("Meetings/m1/transcript.txt"), "t1"},
        {QStringLiteral("Meetings/m2/summary.md"), "s2"},   {QStringLiteral("Notes/default/A.json"), "{}"},
        {QStringLiteral("Transcriptions/one.txt"), "one"},  {QStringLiteral("Transcriptions/two.txt"), "two"},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(QDir(output).filePath(it.key()), it.value());
    // Without a stored refresh token, start-up recovery switches the mirror off instead of running
    // (see the sync tests), so the second child would not resume the run.
    storeRefreshToken(oauth.grantRefreshToken());
    {
        // The block ends before either child starts, so this process has closed the store before
        // another process opens the same SQLite file.
        DefaultsStore store(QDir(folder).filePath(QStringLiteral("defaults.sqlite3")));
        AppState::Options options;
        options.store = &store;
        options.documentsDirectory = QDir(folder).filePath(QStringLiteral("Documents"));
        AppState state(std::move(options));
        GoogleDriveSyncConfig config;
        config.isEnabled = true;
        // Enabled with status Synced marks the mirror as on, so the first child's "sync" request
        // starts a run instead of being ignored.
        config.status = GoogleDriveSyncStatus::Synced;
        state.setGoogleDriveSync(config);
    }

    // The counter is shared so the copied lambda keeps one count across calls. With six files, the
    // fourth request under /upload/ is held, which leaves three uploads done and two not yet sent
    // when the kill comes.
    auto uploadsSeen = std::make_shared<int>(0);
    drive.script([uploadsSeen](const RecordedRequest& r) { return r.path.startsWith(QLatin1String("/upload/")) && ++*uploadsSeen == 4; },
                 {FakeResponse::hang()});

    // A private temp folder means uploadBodies sees only the bodies written by these children.
    const QString tempDir = QDir(folder).filePath(QStringLiteral("tmp"));
    QDir().mkpath(tempDir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tempDir);

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(DRIVE_SYNC_CHILD), {folder, QStringLiteral("sync")});
    ASSERT_TRUE(first.waitForStarted());
    // Waiting on holdCount instead of a fixed delay makes sure the kill lands while the upload is
    // in flight. If the wait fails, the child's output is printed.
    ASSERT_TRUE(waitUntil([&] { return drive.holdCount() == 1; }, std::chrono::seconds(30)))
        << first.readAllStandardOutput().toStdString();
    // The held upload's body is still on disk at this point, and it is the only one.
    EXPECT_EQ(uploadBodies(tempDir).size(), 1);
    // kill gives the child no chance to clean up, so the temp body is left behind for the second
    // process to deal with.
    first.kill();
    ASSERT_TRUE(first.waitForFinished());

    QProcess second;
    second.setProcessEnvironment(environment);
    // "recover" queues no run of its own, so the run the log reports must be the one started by
    // start-up recovery.
    second.start(QStringLiteral(DRIVE_SYNC_CHILD), {folder, QStringLiteral("recover")});
    ASSERT_TRUE(second.waitForStarted());
    // Polls the process state for up to sixty seconds instead of relying on waitForFinished's
    // shorter default timeout.
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    const QString log = QString::fromUtf8(second.readAllStandardOutput());
    EXPECT_EQ(second.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[DriveSync] Synced (startup_recovery)"))) << log.toStdString();

    const QStringList roots = drive.topFolders(QStringLiteral("Wendle"));
    ASSERT_EQ(roots.size(), 1);
    // The held upload may have reached the server before the kill. An empty result shows the
    // second process did not create a second copy of any path.
    EXPECT_TRUE(drive.duplicatePaths(roots.first()).isEmpty());
    QMap<QString, QByteArray> expected = files;
    // drive.tree lists folders as "<folder>". These six folders are implied by the six file paths.
    for (const QString& f : {QStringLiteral("Meetings"), QStringLiteral("Meetings/m1"), QStringLiteral("Meetings/m2"),
                             QStringLiteral("Notes"), QStringLiteral("Notes/default"), QStringLiteral("Transcriptions")})
        expected.insert(f, "<folder>");
    EXPECT_EQ(drive.tree(roots.first()), expected);
    // The second process runs the temp-file cleanup at start-up, so the killed run's leftover body
    // must be gone by now.
    EXPECT_TRUE(uploadBodies(tempDir).isEmpty());

    // Reopens the store in this process to read what the second child saved.
    DefaultsStore store(QDir(folder).filePath(QStringLiteral("defaults.sqlite3")));
    AppState::Options options;
    options.store = &store;
    options.documentsDirectory = QDir(folder).filePath(QStringLiteral("Documents"));
    AppState state(std::move(options));
    EXPECT_EQ(state.googleDriveSync().status, GoogleDriveSyncStatus::Synced);
    EXPECT_EQ(state.googleDriveSyncedFiles().size(), files.size());
    EXPECT_EQ(state.googleDriveSyncedFolders().size(), 6);
}

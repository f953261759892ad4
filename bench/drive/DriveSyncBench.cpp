// A mirror run against the fake Drive on loopback: the first full upload of
// 1,000 files in 40 folders, a run with 10 of them changed, a run with
// nothing changed, and the peak memory of the process.
#include "DriveTestSupport.h"

#include "app/Keychain.h"
#include "base/WendleLog.h"
#include "drive/GoogleDriveOAuth.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace wendle::test;

namespace {

// ru_maxrss is in KiB on Linux, so dividing by 1024 gives MB. The figure covers the whole run up
// to this call.
double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Folder is i % 40, and folder % 3 picks one of three top folders; names are zero-padded. For
// example, i = 123 gives folder 3, top folder Meetings, and Meetings/folder-03/file-0123.md.
QString relativePathOf(int i)
{
    static const char* tops[] = {"Meetings", "Transcriptions", "Notes"};
    const int folder = i % 40;
    return QStringLiteral("%1/folder-%2/file-%3.md").arg(QLatin1String(tops[folder % 3])).arg(folder, 2, 10, QLatin1Char('0')).arg(i, 4, 10, QLatin1Char('0'));
}

// Queues a full sync and waits, for up to ten minutes, until the service reports no sync active.
// The result is seconds since the queue call.
double timedRun(DriveSyncService& service, const QString& reason)
{
    QElapsedTimer timer;
    timer.start();
    service.queueFullSync(reason);
    waitUntil([&] { return !service.isSyncActive(); }, std::chrono::minutes(10));
    return timer.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Keys are kept in memory, so the refresh token saved below never reaches a real keyring.
    Keychain::useBackend(Keychain::KeychainBackend::memory);
    QTemporaryDir scratch;
    WendleLog::setPath(scratch.filePath(QStringLiteral("wendle.log")));
    // Set before any Drive object exists, so temporary files go to the scratch folder and the
    // OAuth client matches the fake server's id and secret.
    qputenv("TMPDIR", scratch.path().toUtf8());
    qputenv("GOOGLE_DRIVE_OAUTH_CLIENT_ID", kClientId.toUtf8());
    qputenv("GOOGLE_DRIVE_OAUTH_CLIENT_SECRET", kClientSecret.toUtf8());

    const QString output = scratch.filePath(QStringLiteral("Documents/Wendle"));
    // Each file is 2,048 'w' bytes followed by its index, so no two files have the same content.
    const QByteArray content(2048, 'w');
    for (int i = 0; i < 1000; ++i)
        writeFile(QDir(output).filePath(relativePathOf(i)), content + QByteArray::number(i));

    FakeGoogleOAuth oauth(kClientId, kClientSecret);
    // The fake Drive accepts a request only if its token is one the fake OAuth server issued.
    FakeDriveServer drive([&](const QString& token) { return oauth.isValidAccessToken(token); });
    DefaultsStore store(scratch.filePath(QStringLiteral("defaults.sqlite3")));
    AppState::Options options;
    options.store = &store;
    options.documentsDirectory = scratch.filePath(QStringLiteral("Documents"));
    options.personalDictionaryPath = scratch.filePath(QStringLiteral("dictionary.json"));
    AppState state(std::move(options));
    DriveSyncOptions syncOptions;
    syncOptions.endpoints = endpointsFor(oauth, drive);
    DriveSyncService service(syncOptions);
    service.setAppState(&state);
    // A refresh token from the fake server is saved, and sync is enabled with status Pending, so
    // the first run has a token to exchange.
    GoogleDriveAuthStore::saveRefreshToken(oauth.grantRefreshToken());
    GoogleDriveSyncConfig config;
    config.isEnabled = true;
    config.status = GoogleDriveSyncStatus::Pending;
    state.setGoogleDriveSync(config);

    const double first = timedRun(service, QStringLiteral("bench_first"));
    // The first run counts as good only if the status is Synced and exactly 1,000 files are
    // recorded as synced.
    const bool firstOk = state.googleDriveSync().status == GoogleDriveSyncStatus::Synced
                         && state.googleDriveSyncedFiles().size() == 1000;
    // Rewrites every hundredth file (i = 0, 100, …, 900), so ten files get new content.
    for (int i = 0; i < 1000; i += 100)
        writeFile(QDir(output).filePath(relativePathOf(i)), content + "changed " + QByteArray::number(i));
    // The request count is taken before the second run, so the difference counts only that run's
    // requests.
    const qsizetype before = drive.requests().size();
    const double changed = timedRun(service, QStringLiteral("bench_changed"));
    const qsizetype changedRequests = drive.requests().size() - before;
    const double unchanged = timedRun(service, QStringLiteral("bench_unchanged"));

    std::printf("first full upload:     %.2f s for 1000 files in 40 folders, %.1f files/s%s\n", first, 1000.0 / first,
                firstOk ? "" : " (RUN FAILED)");
    std::printf("10 of 1000 changed:    %.3f s, %lld Drive requests\n", changed, static_cast<long long>(changedRequests));
    std::printf("nothing changed:       %.3f s\n", unchanged);
    std::printf("peak memory:           %.1f MB\n", peakRssMb());
    // Exit code 0 needs both the first run's check and a Synced status after the last run.
    return firstOk && state.googleDriveSync().status == GoogleDriveSyncStatus::Synced ? 0 : 1;
}

/*
 * Gives the Drive tests a clock that never really waits, ways to point the app at the fake OAuth
 * and Drive servers, and file, browser, keyring and log helpers. DriveFixture builds, in order, a
 * SQLite DefaultsStore in a scratch folder, an AppState on that store, and a DriveSyncService
 * wired to the fakes, the recording clock and a browser hook. SetUp sets the client identity in
 * the environment and clears any stored refresh token before the first build. restart() rebuilds
 * state and service over the same store file and keyring.
 */
#include "DriveTestSupport.h"

#include "app/Keychain.h"
#include "base/WendleLog.h"
#include "cloud/CancellationToken.h"
#include "drive/GoogleDriveOAuth.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace wendle::test {

// Records the wait and moves the fake time forward instead of suspending, then runs the hook.
// Waits of 1000 ms and then 2000 ms leave `waits` as [1000, 2000] and now() at 3000. The
// cancellation token is not consulted.
QCoro::Task<> RecordingClock::sleep(std::chrono::milliseconds duration, std::shared_ptr<CancellationToken>)
{
    waits.append(duration);
    m_now += duration;
    // The hook runs after the time has moved, so a test acting here sees the later now().
    if (duringWait)
        duringWait();
    co_return;
}

DriveEndpoints endpointsFor(FakeGoogleOAuth& oauth, FakeDriveServer& drive)
{
    DriveEndpoints e;
    e.authorization = oauth.authorizationUrl();
    e.token = oauth.tokenUrl();
    e.revocation = oauth.revocationUrl();
    e.api = drive.baseUrl();
    // Upload shares the API base URL, because the fake serves both "/drive/v3/files" and
    // "/upload/drive/v3/files" from one host.
    e.upload = drive.baseUrl();
    return e;
}

void exportEndpoints(FakeGoogleOAuth& oauth, FakeDriveServer& drive)
{
    qputenv("WENDLE_GOOGLE_OAUTH_AUTH_URL", oauth.authorizationUrl().toString().toUtf8());
    qputenv("WENDLE_GOOGLE_OAUTH_TOKEN_URL", oauth.tokenUrl().toString().toUtf8());
    qputenv("WENDLE_GOOGLE_OAUTH_REVOKE_URL", oauth.revocationUrl().toString().toUtf8());
    qputenv("WENDLE_GOOGLE_DRIVE_API_URL", drive.baseUrl().toString().toUtf8());
    qputenv("WENDLE_GOOGLE_DRIVE_UPLOAD_URL", drive.baseUrl().toString().toUtf8());
}

void writeFile(const QString& path, const QByteArray& content)
{
    // Parent folders are created first, and Truncate replaces any earlier content.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

BrowserPage browse(const QUrl& url)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // Redirects are not followed, so a 302 keeps its status and its Location header for the test
    // to inspect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    // EXPECT rather than ASSERT, so a timeout still returns a page. Its status is 0 when no HTTP
    // status arrived.
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    BrowserPage page{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                     QUrl(QString::fromUtf8(reply->rawHeader("Location")))};
    reply->deleteLater();
    return page;
}

std::optional<QString> storedRefreshToken()
{
    // result() blocks until the keyring call finishes.
    return GoogleDriveAuthStore::loadRefreshToken().result();
}

void storeRefreshToken(const QString& token)
{
    ASSERT_EQ(GoogleDriveAuthStore::saveRefreshToken(token).result(), Keychain::StatusCode::success);
}

void removeStoredRefreshToken()
{
    // Waits for the removal to land, so later reads and the next service start see no token.
    GoogleDriveAuthStore::takeRefreshToken().waitForFinished();
}

QStringList logLines()
{
    QFile f(WendleLog::path());
    // A missing log file reads as no lines, and blank lines are dropped.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void DriveFixture::SetUp()
{
    qputenv("GOOGLE_DRIVE_OAUTH_CLIENT_ID", kClientId.toUtf8());
    qputenv("GOOGLE_DRIVE_OAUTH_CLIENT_SECRET", kClientSecret.toUtf8());
    m_root = scratchDir();
    m_outputRoot = QDir(m_root).filePath(QStringLiteral("Documents/Wendle"));
    QDir().mkpath(m_outputRoot);
    // Clears the keyring before the first service exists, so no test starts signed in from an
    // earlier one.
    removeStoredRefreshToken();
    restart();
}

void DriveFixture::TearDown()
{
    // Gives an active sync or sign-in up to 5 s to stop; the wait's result is ignored. Teardown
    // then runs in the reverse order of construction.
    if (m_service)
        waitUntil([this] { return !m_service->isSyncActive() && !m_service->isSignInActive(); }, std::chrono::seconds(5));
    m_service.reset();
    m_state.reset();
    m_store.reset();
}

void DriveFixture::makeService()
{
    DriveSyncOptions options;
    options.endpoints = endpointsFor(oauth, drive);
    // Calls the `browser` member at call time, so a test that replaces `browser` after the service
    // exists still takes effect.
    options.openBrowser = [this](const QUrl& url) { return browser(url); };
    options.signInTimeout = signInTimeout;
    options.clock = clock;
    options.telemetry.connected = [this] { events.append(QStringLiteral("connected")); };
    options.telemetry.connectFailed = [this](const QString& reason) { events.append(QStringLiteral("failed:") + reason); };
    options.telemetry.disconnected = [this] { events.append(QStringLiteral("disconnected")); };
    m_service = std::make_unique<DriveSyncService>(options);
    m_service->setAppState(m_state.get());
}

void DriveFixture::restart()
{
    // The service is dropped before the state because it holds the raw pointer given by
    // setAppState.
    m_service.reset();
    m_state.reset();
    // The same file under m_root is reopened, so settings survive the restart.
    m_store = std::make_unique<DefaultsStore>(QDir(m_root).filePath(QStringLiteral("defaults.sqlite3")));
    AppState::Options options;
    options.store = m_store.get();
    options.documentsDirectory = QDir(m_root).filePath(QStringLiteral("Documents"));
    options.personalDictionaryPath = QDir(m_root).filePath(QStringLiteral("dictionary.json"));
    m_state = std::make_unique<AppState>(std::move(options));
    makeService();
}

void DriveFixture::signInDirectly()
{
    // Skips the browser flow: stores a refresh token from the fake OAuth server, then turns the
    // mirror on as Pending.
    storeRefreshToken(oauth.grantRefreshToken());
    GoogleDriveSyncConfig config = m_state->googleDriveSync();
    config.isEnabled = true;
    config.status = GoogleDriveSyncStatus::Pending;
    m_state->setGoogleDriveSync(config);
}

void DriveFixture::waitIdle()
{
    ASSERT_TRUE(waitUntil([this] { return !m_service->isSyncActive(); }, std::chrono::seconds(20)));
}

void DriveFixture::sync(const QString& reason)
{
    m_service->queueFullSync(reason);
    waitIdle();
}

void DriveFixture::put(const QString& relativePath, const QByteArray& content)
{
    writeFile(QDir(m_outputRoot).filePath(relativePath), content);
}

QMap<QString, QByteArray> DriveFixture::mirrored()
{
    const QStringList roots = drive.topFolders(QStringLiteral("Wendle"));
    // Exactly one top-level "Wendle" folder is expected; with none, an empty map is returned after
    // the failed check.
    EXPECT_EQ(roots.size(), 1);
    return roots.isEmpty() ? QMap<QString, QByteArray>() : drive.tree(roots.first());
}

}  // namespace wendle::test

/*
 * Exercises the browser sign-in to Google Drive against the OAuth and Drive fakes from
 * DriveFixture. connectGoogleDrive hands an authorization URL to the fixture's browser hook, which
 * records it in openedUrls, and listens on the loopback port named in its redirect_uri. The tests
 * play the browser with browse(): the consent page answers with a redirect, and following it calls
 * that listener. They check the query the app builds, the success and failure pages, the resulting
 * config, events and log lines. They also check that the listener port closes after success,
 * failure, timeout, a superseding connect and a disconnect.
 */
#include "DriveTestSupport.h"

#include "drive/GoogleDriveOAuth.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

using namespace wendle::test;
using namespace std::chrono_literals;

namespace {

// Counts the log lines that contain needle. The failure cases compare this count before and after
// each attempt, because lines pile up across cases.
int countIf(const QStringList& lines, const QString& needle)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(needle); }));
}

// Tries to connect for up to two seconds. A false result means nothing is listening, which is how
// the tests see that the sign-in listener has closed.
bool portAccepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}

// Removes every existing state item before adding the new one, so the callback carries only the
// tampered value.
QUrl withState(QUrl url, const QString& state)
{
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("state"));
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    return url;
}

}  // namespace

class DriveSignIn : public DriveFixture {
protected:
    // Returns the newest opened URL. If the wait fails it returns an empty QUrl, so the test can
    // go on and report further failures.
    QUrl awaitBrowser()
    {
        EXPECT_TRUE(waitUntil([&] { return !openedUrls.isEmpty(); }));
        return openedUrls.isEmpty() ? QUrl() : openedUrls.last();
    }
    quint16 receiverPort(const QUrl& authorization) const
    {
        return static_cast<quint16>(
            QUrl(QUrlQuery(authorization).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)).port());
    }
};

TEST_F(DriveSignIn, TheBrowserRoundTripStoresTheRefreshTokenAndStartsARun)
{
    put(QStringLiteral("Notes/default/A1.json"), "{}");
    service().connectGoogleDrive();
    // The status stays Pending with the hint shown until the browser callback arrives.
    EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Pending);
    EXPECT_TRUE(state().googleDriveSync().isEnabled);
    EXPECT_EQ(state().googleDriveSyncStatusHint(), QStringLiteral("Complete Google sign-in in your browser."));

    const QUrl authorization = awaitBrowser();
    const QList<QPair<QString, QString>> items = QUrlQuery(authorization).queryItems(QUrl::FullyDecoded);
    QStringList names;
    for (const auto& item : items)
        names.append(item.first);
    // The list comparison also checks the order in which the app adds the query items.
    EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt",
                                  "include_granted_scopes", "code_challenge", "code_challenge_method", "state"}));
    const QUrlQuery query(authorization);
    const auto value = [&](const char* name) { return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    EXPECT_EQ(value("client_id"), kClientId);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/oauth2callback$"))
                    .match(value("redirect_uri")).hasMatch());
    EXPECT_EQ(value("response_type"), QStringLiteral("code"));
    EXPECT_EQ(value("scope"), QStringLiteral("https://www.googleapis.com/auth/drive.file"));
    EXPECT_EQ(value("access_type"), QStringLiteral("offline"));
    EXPECT_EQ(value("prompt"), QStringLiteral("consent"));
    EXPECT_EQ(value("include_granted_scopes"), QStringLiteral("true"));
    // Forty-three base64url characters with no padding is the length of an encoded 32-byte SHA-256
    // digest, which matches the S256 method checked below.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(value("code_challenge")).hasMatch());
    EXPECT_EQ(value("code_challenge_method"), QStringLiteral("S256"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{24}$")).match(value("state")).hasMatch());
    // The same port serves the stray requests below, the callback, and the check that the listener
    // has closed.
    const quint16 port = receiverPort(authorization);

    // A browser's favicon request and an empty connection decide nothing.
    EXPECT_EQ(browse(QUrl(QStringLiteral("http://127.0.0.1:%1/favicon.ico").arg(port))).status, 404);
    {
        // Connects and disconnects without sending a request. This must not end the sign-in
        // either.
        QTcpSocket empty;
        empty.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(empty.waitForConnected(2000));
        empty.disconnectFromHost();
    }
    // Still active: neither the 404 nor the empty connection counted as a callback.
    EXPECT_TRUE(service().isSignInActive());

    // The OAuth fake's consent page answers with a 302 to redirect_uri. Following it delivers the
    // code and state to the app's listener.
    const BrowserPage consent = browse(authorization);
    ASSERT_EQ(consent.status, 302);
    const BrowserPage done = browse(consent.location);
    EXPECT_EQ(done.status, 200);
    EXPECT_TRUE(done.body.contains("<title>Wendle is connected</title>"));

    // The token exchange and the first run finish asynchronously, so the test waits for idle and
    // then for Synced.
    waitIdle();
    ASSERT_TRUE(waitUntil([&] { return state().googleDriveSync().status == GoogleDriveSyncStatus::Synced; }));
    // Exactly one run is logged, with the reason google_connected.
    EXPECT_EQ(countIf(logLines(), "[DriveSync] Synced (google_connected)"), 1);
    const std::optional<QString> stored = storedRefreshToken();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(oauth.isValidRefreshToken(*stored));
    EXPECT_EQ(events, QStringList{QStringLiteral("connected")});
    EXPECT_FALSE(state().googleDriveSyncStatusHint());
    EXPECT_EQ(mirrored().value(QStringLiteral("Notes/default/A1.json")), "{}");

    // The listener closed with the first callback.
    EXPECT_FALSE(portAccepts(port));
    // No log line may contain the refresh token, the client secret, the state value, or either of
    // the two marker strings below.
    for (const QString& line : logLines()) {
        EXPECT_FALSE(line.contains(*stored)) << line.toStdString();
        EXPECT_FALSE(line.contains(kClientSecret)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("4/code-"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("access-"))) << line.toStdString();
        EXPECT_FALSE(line.contains(value("state"))) << line.toStdString();
    }
}

TEST_F(DriveSignIn, BadCallbacksShowTheFailurePageAndSwitchTheMirrorOff)
{
    // script sets up the OAuth fake before sign-in. tamper rewrites the redirect before the
    // browser follows it. message is the text expected on the page, in the config and in the log.
    struct Case {
        const char* name;
        std::function<void(FakeGoogleOAuth&)> script;
        std::function<QUrl(QUrl)> tamper;
        QString message;
    };
    const QList<Case> cases{
        {"wrong state", [](FakeGoogleOAuth&) {},
         [](QUrl url) {
             QString state = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
             // Replaces the last character: a final 'A' becomes 'B' and anything else becomes 'A'.
             // The value always changes but keeps its length.
             state[state.size() - 1] = state.back() == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
             return withState(url, state);
         },
         QStringLiteral("Google sign-in security check failed.")},
        {"state one longer", [](FakeGoogleOAuth&) {},
         [](QUrl url) {
             // Keeps the valid value and adds one character, so the state check must compare the
             // whole value, not just a prefix.
             return withState(url, QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) + "x");
         },
         QStringLiteral("Google sign-in security check failed.")},
        {"denied", [](FakeGoogleOAuth& o) { o.redirectError = QStringLiteral("access_denied"); }, [](QUrl url) { return url; },
         QStringLiteral("Google sign-in was denied: access_denied")},
        {"empty code", [](FakeGoogleOAuth& o) { o.redirectEmptyCode = true; }, [](QUrl url) { return url; },
         QStringLiteral("Google sign-in did not return an authorization code.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all cases, so the events and the fake's error settings are
        // reset before each case is scripted.
        events.clear();
        oauth.redirectError.reset();
        oauth.redirectEmptyCode = false;
        c.script(oauth);
        // Counts the matching log lines before this attempt. The check below expects exactly one
        // more.
        const int logged = countIf(logLines(), "[DriveSync] Google sign-in failed: " + c.message);
        service().connectGoogleDrive();
        const QUrl authorization = awaitBrowser();
        // Clearing the list makes the next case's awaitBrowser wait for its own URL instead of
        // returning this one.
        openedUrls.clear();
        const BrowserPage consent = browse(authorization);
        const BrowserPage page = browse(c.tamper(consent.location));
        EXPECT_EQ(page.status, 400);
        EXPECT_TRUE(page.body.contains("Wendle could not connect"));
        EXPECT_TRUE(page.body.contains("<p>" + c.message.toUtf8() + "</p>"));
        // A failed callback also ends the sign-in. The mirror is marked Failed and switched off,
        // and no token is stored.
        ASSERT_TRUE(waitUntil([&] { return !service().isSignInActive(); }));
        EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Failed);
        EXPECT_EQ(state().googleDriveSync().error, c.message);
        EXPECT_FALSE(state().googleDriveSync().isEnabled);
        EXPECT_FALSE(state().googleDriveSyncStatusHint());
        EXPECT_EQ(events, QStringList{QStringLiteral("failed:GoogleDriveOAuthError")});
        EXPECT_EQ(countIf(logLines(), "[DriveSync] Google sign-in failed: " + c.message), logged + 1);
        EXPECT_FALSE(storedRefreshToken());
        // The listener closes after a failed callback as well.
        EXPECT_FALSE(portAccepts(receiverPort(authorization)));
    }
}

TEST_F(DriveSignIn, NoCallbackInTimeEndsWithTheTimeOutText)
{
    // The shorter timeout only applies to a service built after it is set, which is why
    // makeService is called next.
    signInTimeout = 300ms;
    makeService();
    service().connectGoogleDrive();
    const QUrl authorization = awaitBrowser();
    ASSERT_TRUE(waitUntil([&] { return !service().isSignInActive(); }));
    EXPECT_EQ(state().googleDriveSync().error, QStringLiteral("Google sign-in timed out."));
    EXPECT_FALSE(portAccepts(receiverPort(authorization)));
}

TEST_F(DriveSignIn, DisconnectOrANewConnectCancelsTheSignInQuietly)
{
    service().connectGoogleDrive();
    const QUrl first = awaitBrowser();
    openedUrls.clear();
    service().connectGoogleDrive();  // the first sign-in is superseded
    const QUrl second = awaitBrowser();
    // The first listener may close a little later, so the test polls. The second listener must
    // stay open.
    ASSERT_TRUE(waitUntil([&] { return !portAccepts(receiverPort(first)); }));
    EXPECT_TRUE(portAccepts(receiverPort(second)));

    service().disconnectGoogleDrive();
    ASSERT_TRUE(waitUntil([&] { return !portAccepts(receiverPort(second)); }));
    EXPECT_FALSE(service().isSignInActive());
    // Disconnecting during sign-in sets Disabled and sends a single "disconnected" event, not a
    // failure.
    EXPECT_EQ(state().googleDriveSync().status, GoogleDriveSyncStatus::Disabled);
    // The card says "Disconnecting" until the keyring has removed the sign-in.
    EXPECT_TRUE(waitUntil([&] { return !state().googleDriveSyncStatusHint(); }))
        << state().googleDriveSyncStatusHint()->toStdString();
    EXPECT_EQ(events, QStringList{QStringLiteral("disconnected")});
    EXPECT_FALSE(storedRefreshToken());
}

TEST_F(DriveSignIn, MissingClientOrBrowserFailsWithTheirTexts)
{
    // With the secret missing, the failure happens straight away: no browser is opened and there
    // is no sign-in to wait for.
    qunsetenv("GOOGLE_DRIVE_OAUTH_CLIENT_SECRET");
    service().connectGoogleDrive();
    EXPECT_EQ(state().googleDriveSync().error, QStringLiteral("Google Drive OAuth client ID or secret is missing."));
    EXPECT_FALSE(state().googleDriveSync().isEnabled);
    EXPECT_EQ(events, QStringList{QStringLiteral("failed:missing_oauth_credentials")});
    EXPECT_FALSE(service().isSignInActive());

    // Surrounding spaces and a newline in the secret are accepted. The next failure is the
    // browser's, not the missing-credentials one.
    qputenv("GOOGLE_DRIVE_OAUTH_CLIENT_SECRET", "  " + kClientSecret.toUtf8() + "\n");
    events.clear();
    // A browser hook that returns false stands for a browser that could not be opened.
    browser = [](const QUrl&) { return false; };
    service().connectGoogleDrive();
    ASSERT_TRUE(waitUntil([&] { return !service().isSignInActive(); }));
    EXPECT_EQ(state().googleDriveSync().error, QStringLiteral("Could not open the browser for Google sign-in."));
    EXPECT_EQ(events, QStringList{QStringLiteral("failed:GoogleDriveOAuthError")});
}

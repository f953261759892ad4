/*
 * Tests the Google Drive API client against a fake OAuth service and a fake Drive server, with
 * waits recorded instead of slept. The fixture's server accepts only the tokens in `valid`, and
 * the client starts with the token "stale". Setting `valid` therefore decides whether a call first
 * hits a 401 and runs the counted refresh callback. await() runs a client coroutine to its end on
 * the Qt event loop and rethrows its exception, and statusOf() turns a GoogleDriveAPIError into
 * its HTTP status. The tests check the retry delays, the token refresh, query escaping, folder
 * checks, and uploads, including that no temporary upload body survives.
 */
#include "DriveTestSupport.h"

#include "cloud/CancellationToken.h"
#include "drive/DriveErrors.h"
#include "drive/GoogleDriveAPIClient.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <QCoro/QCoroTask>

using namespace wendle::test;
using namespace std::chrono_literals;

namespace {

// Wraps a task so its result or exception is stored through the pointers, and done is set last,
// after either outcome.
template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* error, bool* done)
{
    try {
        *value = co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// The same as settle for tasks that return nothing.
QCoro::Task<> settleVoid(QCoro::Task<> task, std::exception_ptr* error, bool* done)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// Runs a client call to its end on the event loop; rethrows its failure.
template <typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    // QCoro::connect starts the wrapper on qApp's event loop; waitUntil then spins that loop until
    // done is set.
    QCoro::connect(settle(std::move(task), &value, &error, &done), qApp, [] {});
    EXPECT_TRUE(waitUntil([&] { return done; }));
    // A failed call is rethrown here, so tests can catch GoogleDriveAPIError or expect a specific
    // exception type.
    if (error)
        std::rethrow_exception(error);
    return *value;
}

void await(QCoro::Task<> task)
{
    std::exception_ptr error;
    bool done = false;
    QCoro::connect(settleVoid(std::move(task), &error, &done), qApp, [] {});
    EXPECT_TRUE(waitUntil([&] { return done; }));
    if (error)
        std::rethrow_exception(error);
}

QByteArray metadataPart(const QByteArray& body)
{
    // Takes the first multipart part's content: it starts after the first blank line and ends
    // before the next "\r\n--" boundary. For a body "--b\r\nContent-Type: x\r\n\r\n{...}\r\n--b",
    // this gives "{...}".
    const qsizetype start = body.indexOf("\r\n\r\n") + 4;
    return body.mid(start, body.indexOf("\r\n--", start) - start);
}

class DriveClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the temporary directory into the scratch area, so uploadBodies() sees only files
        // this client creates.
        qputenv("TMPDIR", (scratchDir() + QStringLiteral("/tmp")).toUtf8());
        QDir().mkpath(QDir::tempPath());
        refreshes = 0;
        // Starts with the token "stale"; each refresh returns fresh-1, fresh-2 and so on, counted
        // in refreshes.
        client = std::make_shared<GoogleDriveAPIClient>(
            DriveClientContext{endpointsFor(oauth, drive), &network, clock, cancel}, QStringLiteral("stale"),
            [this]() -> QCoro::Task<QString> { return freshToken(); });
    }

    QCoro::Task<QString> freshToken()
    {
        ++refreshes;
        co_return QStringLiteral("fresh-%1").arg(refreshes);
    }

    QStringList uploadBodies() const
    {
        // Upload bodies are temporary files with this prefix; finding any after a call means one
        // was left behind.
        return QDir(QDir::tempPath()).entryList({QStringLiteral("WendleDriveUpload-*")}, QDir::Files);
    }

    FakeGoogleOAuth oauth{kClientId, kClientSecret};
    QStringList valid{QStringLiteral("fresh-1")};
    // The predicate reads `valid` through this when each request arrives, so tests can change the
    // accepted tokens mid-test. `valid` must be declared before drive.
    FakeDriveServer drive{[this](const QString& token) { return valid.contains(token); }};
    QNetworkAccessManager network;
    std::shared_ptr<RecordingClock> clock = std::make_shared<RecordingClock>();
    std::shared_ptr<CancellationToken> cancel = std::make_shared<CancellationToken>();
    std::shared_ptr<GoogleDriveAPIClient> client;
    int refreshes = 0;
};

// Returns 0 when the call succeeds; exceptions other than GoogleDriveAPIError pass through.
int statusOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const GoogleDriveAPIError& error) {
        return error.status();
    }
    return 0;
}

}  // namespace

TEST_F(DriveClient, RetryAfterIsHonouredUpToSixtySecondsAndOtherwiseTheDefaultDelaysApply)
{
    struct Case {
        QByteArray retryAfter;
        QList<std::chrono::milliseconds> waits;
    };
    // Each row lists the two waits between three attempts. Whole and fractional seconds are
    // honoured, with surrounding whitespace trimmed, and 120 is capped at 60s. Zero, negative and
    // date-form values fall back to the default 2s and then 8s.
    const QList<Case> cases{
        {"5", {5s, 5s}},
        {"120", {60s, 60s}},
        {" 1.5\t", {1500ms, 1500ms}},
        {"0", {2s, 8s}},
        {"-3", {2s, 8s}},
        {"Wed, 21 Oct 2015 07:28:00 GMT", {2s, 8s}},
    };
    for (const Case& c : cases) {
        clock->waits.clear();
        // "stale" is accepted, so no 401 refresh disturbs the retry sequence.
        valid = {QStringLiteral("stale")};
        FakeResponse limited = FakeResponse::json(429, "slow down");
        limited.withHeader("Retry-After", c.retryAfter);
        // Three 429 replies use up every attempt, so the call ends with 429 after two recorded
        // waits.
        drive.script(FakeDriveServer::any(), {limited, limited, limited});
        EXPECT_EQ(statusOf([&] { await(client->folderExists(QStringLiteral("x"))); }), 429) << c.retryAfter.toStdString();
        EXPECT_EQ(clock->waits, c.waits) << c.retryAfter.toStdString();
    }
}

TEST_F(DriveClient, OneUnauthorisedReplyRefreshesOnceAndLaterCallsKeepTheNewToken)
{
    // `valid` holds only fresh-1, so the first request with "stale" gets a 401.
    const QString folder = drive.addFolder(QStringLiteral("Wendle"));
    EXPECT_TRUE(await(client->folderExists(folder)));
    EXPECT_EQ(refreshes, 1);
    // One 401, one refresh, one retry: exactly two requests.
    ASSERT_EQ(drive.requests().size(), 2);
    EXPECT_EQ(drive.requests()[0].header("authorization"), "Bearer stale");
    EXPECT_EQ(drive.requests()[1].header("authorization"), "Bearer fresh-1");
    // The refreshed token is kept, so a later call needs no further refresh.
    EXPECT_TRUE(await(client->folderExists(folder)));
    EXPECT_EQ(drive.requests().last().header("authorization"), "Bearer fresh-1");
    EXPECT_EQ(refreshes, 1);

    // A second 401 after the refresh is the sign-in failure.
    valid.clear();
    // Nothing is accepted now: fresh-1 gets a 401, a refresh to fresh-2 also gets a 401, and that
    // second 401 surfaces as the error.
    try {
        await(client->folderExists(folder));
        ADD_FAILURE() << "expected a 401";
    } catch (const GoogleDriveAPIError& error) {
        EXPECT_EQ(error.status(), 401);
        EXPECT_EQ(error.userText(),
                  QStringLiteral("Google Drive sign-in is no longer valid. Reconnect Google Drive in Settings."));
    }
    EXPECT_EQ(refreshes, 2);
}

TEST_F(DriveClient, AUnauthorisedReplyThenTwoUnavailableWaitsOnlyEightSeconds)
{
    valid = {QStringLiteral("fresh-1")};
    // The 401 retry uses the first attempt slot without waiting. The first 503 then waits the
    // second default delay, 8s, and the second 503 ends the call on the third attempt.
    drive.script(FakeDriveServer::any(), {FakeResponse::json(401, "{}"), FakeResponse::json(503, "a"),
                                          FakeResponse::json(503, "b")});
    EXPECT_EQ(statusOf([&] { await(client->deleteFile(QStringLiteral("x"))); }), 503);
    EXPECT_EQ(clock->waits, QList<std::chrono::milliseconds>{8s});
    EXPECT_EQ(drive.requests().size(), 3);
}

TEST_F(DriveClient, QueryValuesAreEscapedAndTheServerReadsThemBack)
{
    valid = {QStringLiteral("stale")};
    const QString parent = drive.addFolder(QStringLiteral("Wendle"));
    // The name contains a quote, a backslash and characters that URL encoding would change, so a
    // lookup only succeeds if escaping holds end to end.
    const QString name = QStringLiteral("it's a\\b & c+d=e.md");
    const QString id = drive.addFile(name, parent, "x");
    drive.addFolder(name, parent);
    const std::optional<GoogleDriveFile> found = await(client->findChild(name, parent, std::nullopt, true));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, id);
    // Backslashes are doubled and quotes are preceded by a backslash: a\'b becomes a\\\'b.
    EXPECT_EQ(GoogleDriveAPIClient::escapeQueryValue(QStringLiteral("a\\'b")), QStringLiteral("a\\\\\\'b"));
    // The expression lists the parent, the name, the trashed filter when the flag is true, and the
    // mime type when one is given, in that order.
    EXPECT_EQ(GoogleDriveAPIClient::childExpression(QStringLiteral("n"), QStringLiteral("p"),
                                                    QStringLiteral("application/vnd.google-apps.folder"), true),
              QStringLiteral("'p' in parents and name = 'n' and trashed = false and mimeType = "
                             "'application/vnd.google-apps.folder'"));
    EXPECT_FALSE(await(client->findFolderByName(QStringLiteral("Missing"))));
}

TEST_F(DriveClient, FolderExistsOnlyForUntrashedFolders)
{
    valid = {QStringLiteral("stale")};
    const QString folder = drive.addFolder(QStringLiteral("F"));
    const QString trashed = drive.addFolder(QStringLiteral("T"));
    // Trashed directly in the fake server's store, so folderExists must read the trashed flag.
    drive.items()[trashed].trashed = true;
    const QString file = drive.addFile(QStringLiteral("f.txt"), QStringLiteral("root"), "x");
    EXPECT_TRUE(await(client->folderExists(folder)));
    EXPECT_FALSE(await(client->folderExists(trashed)));
    // An untrashed item that is not a folder also counts as missing.
    EXPECT_FALSE(await(client->folderExists(file)));
    EXPECT_FALSE(await(client->folderExists(QStringLiteral("gone"))));
    await(client->deleteFile(QStringLiteral("gone")));  // already gone counts as done
}

TEST_F(DriveClient, AFailedCreateIsRetriedAsAnUpdateWithoutParentsAndLeavesNoBody)
{
    valid = {QStringLiteral("stale")};
    const QString parent = drive.addFolder(QStringLiteral("Wendle"));
    const QString existing = drive.addFile(QStringLiteral("summary.md"), parent, "old");
    const QString local = scratchDir() + QStringLiteral("/summary.md");
    writeFile(local, "new content");
    // The create's reply is lost (the server wrote nothing we can read).
    drive.script(FakeDriveServer::uploads(), {FakeResponse::json(200, "not json")});
    const GoogleDriveFile uploaded = await(client->uploadFile(local, QStringLiteral("summary.md"), parent, std::nullopt));
    EXPECT_EQ(uploaded.id, existing);
    EXPECT_EQ(drive.items()[existing].content, "new content");
    const QList<RecordedRequest> sent = drive.requests();
    // Expected recovery: a POST create with its one parent, a GET lookup by name, then a PATCH of
    // the found file. The PATCH omits parents, since an update keeps the file where it is.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(QJsonDocument::fromJson(metadataPart(sent[0].body)).object().value(QStringLiteral("parents")).toArray().size(), 1);
    EXPECT_EQ(sent[1].method, "GET");
    EXPECT_EQ(sent[2].method, "PATCH");
    EXPECT_FALSE(QJsonDocument::fromJson(metadataPart(sent[2].body)).object().contains(QStringLiteral("parents")));
    // The temporary upload body is removed even on this recovery path.
    EXPECT_TRUE(uploadBodies().isEmpty());
}

TEST_F(DriveClient, UploadsSendTheFileWithItsTypeAndRemoveTheBodyWhateverHappens)
{
    valid = {QStringLiteral("stale")};
    const QString parent = drive.addFolder(QStringLiteral("Wendle"));
    const QString local = scratchDir() + QStringLiteral("/data.unknownext");
    // Just over 3 MiB of varying bytes, including zeros, so a truncated or re-encoded upload would
    // not match byte for byte.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31);
    writeFile(local, big);
    const GoogleDriveFile uploaded = await(client->uploadFile(local, QStringLiteral("data.unknownext"), parent, std::nullopt));
    EXPECT_EQ(drive.items()[uploaded.id].content, big);
    // An unknown extension is sent as application/octet-stream.
    EXPECT_EQ(drive.items()[uploaded.id].mimeType, QStringLiteral("application/octet-stream"));
    EXPECT_TRUE(uploadBodies().isEmpty());

    // An update of a file that is gone fails with 404 and no lookup.
    const qsizetype mark = drive.requests().size();
    // Passing an existing id makes this an update; the server does not know "gone", so the call
    // fails with 404 after a single request.
    EXPECT_EQ(statusOf([&] { await(client->uploadFile(local, QStringLiteral("x"), parent, QStringLiteral("gone"))); }), 404);
    EXPECT_EQ(drive.requests().size() - mark, 1);
    EXPECT_TRUE(uploadBodies().isEmpty());
    EXPECT_EQ(GoogleDriveAPIClient::mimeTypeFor(QStringLiteral("a.json")), QStringLiteral("application/json"));
}

TEST_F(DriveClient, ANetworkFailureIsReportedAtOnceWithoutRetry)
{
    DriveClientContext context{endpointsFor(oauth, drive), &network, clock, cancel};
    // A base URL that refuses connections produces a transport failure, not an HTTP status.
    context.endpoints.api = refusingBaseUrl();
    GoogleDriveAPIClient refused(context, QStringLiteral("stale"), [this]() -> QCoro::Task<QString> { return freshToken(); });
    EXPECT_THROW(await(refused.folderExists(QStringLiteral("x"))), DriveNetworkError);
    // Transport failures are not retried, so no wait is recorded.
    EXPECT_TRUE(clock->waits.isEmpty());
}

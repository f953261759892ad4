// The updater against a fake feed on 127.0.0.1, with a key pair, archives and
// an install made by the test.

#include "UpdateFixture.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "support/FeedUpdater.h"
#include "support/TestSupport.h"
#include "support/UpdateInstall.h"
#include "support/WendleUserDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include <functional>

using wendle::test::waitUntil;

namespace {

// Maps each status alternative to a short string, so a test can compare a whole sequence of
// statuses as a list. The final branch catches whatever alternative is left, which must carry a
// `message`.
QString describe(const UpdateStatus& status)
{
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, UpdateStatus::None>)
                return "none";
            else if constexpr (std::is_same_v<S, UpdateStatus::Checking>)
                return "checking";
            else if constexpr (std::is_same_v<S, UpdateStatus::Available>)
                return "available " + s.version;
            else if constexpr (std::is_same_v<S, UpdateStatus::Downloading>)
                return "downloading";
            else if constexpr (std::is_same_v<S, UpdateStatus::Installing>)
                return "installing";
            else if constexpr (std::is_same_v<S, UpdateStatus::UpToDate>)
                return "upToDate";
            else
                return "error " + s.message;
        },
        status.value);
}

// Each test gets an install at version 1.0.0 on disk, an app state whose status changes are
// recorded, and a feed that offers 2.1; `make` then builds the driver and the updater against the
// fake server.
class UpdaterTest : public ::testing::Test {
public:
    void SetUp() override
    {
        const QDir scratch(wendle::test::scratchDir());
        root = scratch.filePath("apps/wendle");
        // The install root sits under apps/, so a staged tree is created as its sibling (see
        // stagedDir).
        writeInstall(root, "1.0.0");
        cache = scratch.filePath("cache/updates");
        store = std::make_unique<DefaultsStore>(scratch.filePath("defaults.sqlite"));
        AppState::Options options;
        options.store = store.get();
        appState = std::make_unique<AppState>(std::move(options));
        // Every status change is appended as text, and a test that expects silence checks that
        // `statuses` stays empty.
        QObject::connect(appState.get(), &AppState::updateStatusChanged,
                         [this] { statuses << describe(appState->updateStatus()); });
        // The valid archive is kept in `archive` so that cases can re-publish it, tampered or with
        // a different signature or length.
        publish("2.1", archive = makeTarGz(releaseEntries("2.1")));
    }

    // The feed offers `version` with this archive, signed and sized unless told otherwise.
    void publish(const QString& version, const QByteArray& bytes, std::optional<QByteArray> signature = std::nullopt,
                 std::optional<qint64> length = std::nullopt)
    {
        const QString path = "/wendle-" + version + ".tar.gz";
        server.files[path] = bytes;
        // If they are not given, the signature is the fixture key's signature over `bytes` and the
        // length is `bytes.size()`. Overriding either one makes the feed entry disagree with the
        // file that is served. The arch field uses the current arch so that the item applies to
        // this machine.
        const QJsonObject item{{"version", version},
                               {"url", server.url(path).toString()},
                               {"length", double(length.value_or(bytes.size()))},
                               {"ed25519", QString::fromLatin1(signature.value_or(key.sign(bytes)).toBase64())},
                               {"arch", UpdateFeed::currentArch()}};
        // The feed is replaced with this single item, so the last publish always decides what the
        // next check sees.
        server.feed = QJsonDocument(QJsonObject{{"items", QJsonArray{item}}}).toJson();
    }

    // This can be called more than once in a test; each call replaces the driver and the updater,
    // while the server, store, app state and recorded lists carry over.
    void make(const QString& executable = {})
    {
        WendleUserDriver::Hooks hooks;
        // The hook reads `updater` when it is called, not when it is set, so the driver can be
        // built before the updater exists.
        hooks.updater = [this]() -> SoftwareUpdater* { return updater.get(); };
        hooks.setBadge = [this](bool shown) { badge = shown; };
        hooks.updateStaged = [this](const QString& version) { stagedEvents << version; };
        // A short up-to-date display lets the upToDate status fall back to none within a test's
        // wait.
        hooks.upToDateDuration = std::chrono::milliseconds(40);
        hooks.bringToFront = [this] { ++broughtForward; };
        driver = std::make_unique<WendleUserDriver>(hooks);
        driver->setAppState(appState.get());

        FeedUpdater::Options options;
        options.feedUrl = server.url("/feed.json");
        options.publicKey = key.publicKey();
        options.runningVersion = "1.0.0";
        // By default the executable lies inside the written install, so the updater treats the
        // install as one it can replace. Passing a path outside it, as the package test does,
        // changes that.
        options.executablePath = executable.isEmpty() ? root + "/bin/wendle" : executable;
        options.cacheDirectory = cache;
        // Port 1 on localhost is never fetched; openUrl only records the URL, so a test can check
        // which page would open.
        options.changelogUrl = QUrl("http://127.0.0.1:1/changelog");
        options.openUrl = [this](const QUrl& url) { opened << url; };
        options.relaunch = [this](const QString& installRoot) { relaunched << installRoot; };
        // An hour's delay keeps the scheduled first check from firing during a test, so only
        // checks the test asks for run.
        options.firstCheckDelay = std::chrono::hours(1);
        options.settings = store.get();
        updater = std::make_unique<FeedUpdater>(options, *driver);
        QObject::connect(updater.get(), &FeedUpdater::cycleFinished, [this] { ++cycles; });
        QString error;
        ASSERT_TRUE(updater->start(&error)) << error.toStdString();
        // Automatic downloads are switched on after start, so a background check downloads and
        // stages wherever the install allows it.
        updater->setAutomaticallyDownloadsUpdates(true);
    }

    // Returns true once exactly one more cycle has finished within waitUntil's limit, whether that
    // cycle succeeded or failed.
    bool backgroundCheck()
    {
        const int before = cycles;
        updater->checkInBackground();
        return waitUntil([&] { return cycles == before + 1; });
    }

    // For example, a root of <scratch>/apps/wendle gives <scratch>/apps/.wendle-update-2.1.
    QString stagedDir(const QString& version) const { return QFileInfo(root).absolutePath() + "/.wendle-update-" + version; }
    bool cacheIsEmpty() const { return QDir(cache).entryList(QDir::Files).isEmpty(); }

    TestSigningKey key;
    FakeUpdateServer server;
    QByteArray archive;
    QString root, cache;
    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<WendleUserDriver> driver;
    std::unique_ptr<FeedUpdater> updater;
    QStringList statuses, stagedEvents;
    QList<QUrl> opened;
    QStringList relaunched;
    bool badge = false;
    int cycles = 0;
    int broughtForward = 0;
};

TEST_F(UpdaterTest, BackgroundCheckDownloadsVerifiesAndStagesThenInstallsOnQuit)
{
    make();
    // A background check with automatic downloads fetches, verifies and stages 2.1 without
    // changing the visible status or the badge.
    ASSERT_TRUE(backgroundCheck());
    EXPECT_TRUE(appState->isUpdateStagedForInstall());
    EXPECT_EQ(appState->updateStagedVersion(), QString("2.1"));
    EXPECT_EQ(stagedEvents, QStringList{"2.1"});
    EXPECT_TRUE(statuses.isEmpty()) << statuses.join(", ").toStdString();
    EXPECT_FALSE(badge);
    EXPECT_TRUE(QFileInfo(stagedDir("2.1") + "/bin/wendle").isExecutable());
    // The archive's symlink must come out as a symlink in the staged tree, not as a copy.
    EXPECT_TRUE(QFileInfo(stagedDir("2.1") + "/lib/libwendle.so.1").isSymLink());
    EXPECT_TRUE(cacheIsEmpty());

    ASSERT_TRUE(backgroundCheck());
    // `archiveRanges` holds one entry per archive request. It still has one entry after the second
    // check, because the version already staged is not requested again.
    EXPECT_EQ(server.archiveRanges.size(), 1) << "a staged version is not fetched again";
    EXPECT_EQ(stagedEvents.size(), 1);

    EXPECT_EQ(installedVersion(root), "1.0.0") << "nothing changes before quitting";
    // Only this call moves the staged tree into the root; afterwards neither a root.old backup nor
    // the staged directory is left behind.
    updater->installStagedUpdate();
    EXPECT_EQ(installedVersion(root), "2.1");
    EXPECT_TRUE(QFileInfo(root + "/bin/wendle").isExecutable());
    EXPECT_FALSE(QFileInfo::exists(root + ".old"));
    EXPECT_FALSE(QFileInfo::exists(stagedDir("2.1")));
}

TEST_F(UpdaterTest, ACutDownloadResumesByRangeOrRestartsOnAFullAnswer)
{
    // The same scenario runs against a server that answers a range request with 206 and one that
    // ignores the range and answers 200 with the whole file.
    for (const bool serverHonoursRange : {true, false}) {
        SCOPED_TRACE(serverHonoursRange ? "206" : "200");
        // The cache, the staged tree and the request log are cleared so that the second round does
        // not resume or skip because of the first round's files.
        QDir(cache).removeRecursively();
        QDir(stagedDir("2.1")).removeRecursively();
        server.archiveRanges.clear();
        server.ignoreRange = !serverHonoursRange;
        make();
        // The archive answer is cut after 1000 bytes, which leaves a 1000-byte .part file in the
        // cache.
        server.cutAfter = 1000;
        ASSERT_TRUE(backgroundCheck());
        EXPECT_FALSE(appState->isUpdateStagedForInstall());
        EXPECT_EQ(QFileInfo(cache + "/2.1.part").size(), 1000) << "what arrived is kept";
        EXPECT_TRUE(statuses.isEmpty()) << "a background failure is only logged";

        ASSERT_TRUE(backgroundCheck());
        ASSERT_EQ(server.archiveRanges.size(), 2);
        // The first request has no Range header. The retry asks from byte 1000 in both rounds;
        // when the full body comes back with 200, the download must start over rather than append
        // to the 1000 bytes already kept.
        EXPECT_EQ(server.archiveRanges[0], "");
        EXPECT_EQ(server.archiveRanges[1], "bytes=1000-");
        EXPECT_TRUE(appState->isUpdateStagedForInstall());
        EXPECT_TRUE(QFileInfo::exists(stagedDir("2.1") + "/" + UpdateInstall::manifestName));
        // The staged flag is reset so that the next round starts from nothing staged.
        appState->setIsUpdateStagedForInstall(false);
    }
}

TEST_F(UpdaterTest, ABadDownloadStagesNothingAndLeavesNoFile)
{
    const struct {
        const char* name;
        std::function<void(UpdaterTest&)> publishBad;
    } cases[] = {
        {"flipped byte",
         [](UpdaterTest& t) {
             QByteArray bytes = t.archive;
             // The middle byte gets its low bit flipped, but the signature still covers the
             // untouched archive, so only the bytes are wrong.
             bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
             t.publish("2.1", bytes, t.key.sign(t.archive));
         }},
        {"wrong signature", [](UpdaterTest& t) { t.publish("2.1", t.archive, TestSigningKey().sign(t.archive)); }},
        {"announced longer", [](UpdaterTest& t) { t.publish("2.1", t.archive, std::nullopt, t.archive.size() + 1); }},
        {"announced shorter", [](UpdaterTest& t) { t.publish("2.1", t.archive, std::nullopt, t.archive.size() - 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // publish replaces the feed, and make builds a new updater that reads it.
        c.publishBad(*this);
        make();
        ASSERT_TRUE(backgroundCheck());
        EXPECT_FALSE(appState->isUpdateStagedForInstall());
        EXPECT_TRUE(stagedEvents.isEmpty());
        EXPECT_TRUE(cacheIsEmpty());
        EXPECT_FALSE(QFileInfo::exists(stagedDir("2.1")));
        // With nothing staged, installing leaves the install at 1.0.0.
        updater->installStagedUpdate();
        EXPECT_EQ(installedVersion(root), "1.0.0");
    }

    // In a cycle the user sees, the failure is shown.
    make();
    // The feed still holds the last case, "announced shorter", which is why the error shown below
    // is the wrong-size message.
    updater->checkForUpdates();
    // A pending reply means the driver is waiting for the user's answer to the offered update.
    ASSERT_TRUE(waitUntil([&] { return driver->hasPendingReply(); }));
    driver->installUpdate();
    ASSERT_TRUE(waitUntil([&] { return statuses.last().startsWith("error"); }));
    EXPECT_EQ(statuses.last(), "error The downloaded update has the wrong size.");
    EXPECT_TRUE(cacheIsEmpty());
    // Dismissing the error returns the status to none and lets a new check start.
    driver->dismissError();
    EXPECT_TRUE(waitUntil([&] { return updater->canCheckForUpdates(); }));
    EXPECT_EQ(statuses.last(), "none");
}

TEST_F(UpdaterTest, AnOlderOrEqualVersionIsUpToDateThenNothing)
{
    // An equal version, an older one and a pre-release of the running version are all treated as
    // not newer than 1.0.0.
    for (const QString& version : {QString("1.0.0"), QString("0.9"), QString("1.0.0-rc.1")}) {
        SCOPED_TRACE(version.toStdString());
        publish(version, archive);
        statuses.clear();
        make();
        updater->checkForUpdates();
        // The up-to-date status clears itself after the 40 ms hook duration, which makes three
        // statuses in all.
        ASSERT_TRUE(waitUntil([&] { return statuses.size() == 3; }));
        EXPECT_EQ(statuses, QStringList({"checking", "upToDate", "none"}));
        EXPECT_TRUE(server.archiveRanges.isEmpty());
    }
}

TEST_F(UpdaterTest, AVisibleCycleRunsFromCheckingToInstallingAndRelaunches)
{
    make();
    updater->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return driver->hasPendingReply(); }));
    // A visible check reports both checking and available, records the offered version and shows
    // the badge.
    EXPECT_EQ(statuses, QStringList({"checking", "available 2.1"}));
    EXPECT_EQ(appState->updateAvailableVersion(), QString("2.1"));
    EXPECT_TRUE(badge);
    // While the reply is pending, a second check brings the window forward and does not request
    // the feed again.
    updater->checkForUpdates();
    EXPECT_EQ(broughtForward, 1) << "a second check while one runs brings the window forward";
    EXPECT_EQ(server.feedRequests, 1);

    driver->installUpdate();
    // Choosing install clears the badge and the offered version at once, before the download
    // begins.
    EXPECT_FALSE(badge);
    EXPECT_EQ(appState->updateAvailableVersion(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !relaunched.isEmpty(); }));
    // Relaunch gets the install root, not the executable path.
    EXPECT_EQ(relaunched, QStringList{root});
    EXPECT_EQ(installedVersion(root), "2.1");
    ASSERT_GE(statuses.size(), 5);
    // Index 2 follows checking and available. Downloading and installing are checked separately
    // because the exact number of statuses after them is not fixed here.
    EXPECT_EQ(statuses[2], "downloading");
    EXPECT_TRUE(statuses.contains("installing"));
    EXPECT_TRUE(stagedEvents.isEmpty()) << "installed at once, never staged for later";
}

TEST_F(UpdaterTest, APackageInstallIsOnlyOffered)
{
    const QString packaged = QDir(wendle::test::scratchDir()).filePath("usr/bin/wendle");
    QDir().mkpath(QFileInfo(packaged).path());
    // Opening for writing creates an empty file at usr/bin/wendle, outside the written install, so
    // that the updater treats the install as managed by a package.
    QFile(packaged).open(QIODevice::WriteOnly);
    make(packaged);
    EXPECT_FALSE(updater->isSelfContained());
    // make switched automatic downloads on, but the updater still reports them as off.
    EXPECT_FALSE(updater->automaticallyDownloadsUpdates()) << "even with automatic downloads switched on";

    updater->checkInBackground();
    ASSERT_TRUE(waitUntil([&] { return driver->hasPendingReply(); }));
    // Unlike a self-contained install, a background check here surfaces the offer with an
    // available status and the badge.
    EXPECT_EQ(statuses, QStringList({"available 2.1"}));
    EXPECT_TRUE(badge);
    driver->installUpdate();
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // Installing only opens the changelog URL, and the cache directory is never created.
    EXPECT_EQ(opened.first(), QUrl("http://127.0.0.1:1/changelog"));
    EXPECT_TRUE(server.archiveRanges.isEmpty()) << "nothing is downloaded";
    EXPECT_FALSE(QFileInfo::exists(cache));
}

TEST_F(UpdaterTest, TheAutomaticDownloadChoiceOutlivesARestart)
{
    // Builds a second updater over the given store with only the options it needs, so that it
    // reads the saved choice; start's result is ignored.
    const auto restarted = [this](DefaultsStore& settings) {
        FeedUpdater::Options options;
        options.feedUrl = server.url("/feed.json");
        options.publicKey = key.publicKey();
        options.executablePath = root + "/bin/wendle";
        options.settings = &settings;
        auto again = std::make_unique<FeedUpdater>(options, *driver);
        QString error;
        again->start(&error);
        return again;
    };
    make();
    for (const bool on : {false, true, false}) {
        updater->setAutomaticallyDownloadsUpdates(on);
        // A store opened again on the same file shows whether the choice was written through.
        DefaultsStore reopened(store->filePath());
        EXPECT_EQ(restarted(reopened)->automaticallyDownloadsUpdates(), on);
    }
    // A store that has never been written gives automatic downloads off.
    DefaultsStore fresh(QDir(wendle::test::scratchDir()).filePath("fresh.sqlite"));
    EXPECT_FALSE(restarted(fresh)->automaticallyDownloadsUpdates()) << "off until the launch or the user turns it on";
}

TEST_F(UpdaterTest, WhereAutomaticDownloadsCannotWorkTheUpdaterSaysWhy)
{
    make();
    // For the self-contained install made by the fixture, there is no reason, so the text is
    // empty.
    EXPECT_EQ(updater->whyAutomaticDownloadsAreUnavailable(), "");

    const QString packaged = QDir(wendle::test::scratchDir()).filePath("usr/bin/wendle");
    QDir().mkpath(QFileInfo(packaged).path());
    QFile(packaged).open(QIODevice::WriteOnly);
    make(packaged);
    EXPECT_TRUE(updater->whyAutomaticDownloadsAreUnavailable().contains("package manager"));

    // A build without a feed says so to the user who asks for a check.
    UnavailableUpdater noFeed(driver.get());
    EXPECT_EQ(noFeed.whyAutomaticDownloadsAreUnavailable(), UnavailableUpdater::noFeedMessage());
    statuses.clear();
    noFeed.checkForUpdates();
    EXPECT_EQ(statuses,
              QStringList{"error This build of Wendle doesn't check for updates: your package manager updates it."});
    driver->dismissError();
    EXPECT_EQ(statuses.last(), "none");
}

TEST_F(UpdaterTest, AFailedSwapLeavesTheInstallWorking)
{
    // A staged tree on another file system cannot be renamed into place.
    const QString staged = QStringLiteral("/dev/shm/wendle-staged-%1").arg(QCoreApplication::applicationPid());
    // This clears any tree left at that path before the test writes the staged 2.1 install.
    QDir(staged).removeRecursively();
    writeInstall(staged, "2.1");
    const auto cleanUp = qScopeGuard([&] { QDir(staged).removeRecursively(); });
    // On the same device the rename would succeed, so the test cannot show a failed swap there.
    if (QStorageInfo(staged).device() == QStorageInfo(root).device())
        GTEST_SKIP() << "/dev/shm is not a separate file system here";
    QString error;
    // The swap fails and reports an error, and the old install is left in place and runnable, with
    // no .old backup.
    EXPECT_FALSE(UpdateInstall::swap(root, staged, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(installedVersion(root), "1.0.0");
    EXPECT_TRUE(QFileInfo(root + "/bin/wendle").isExecutable());
    EXPECT_FALSE(QFileInfo::exists(root + ".old"));

    // A staged directory that does not exist fails the same way and leaves the version unchanged.
    EXPECT_FALSE(UpdateInstall::swap(root, QDir(wendle::test::scratchDir()).filePath("missing"), &error));
    EXPECT_EQ(installedVersion(root), "1.0.0");
}

}  // namespace

// Version order, feed selection, archive safety and the update driver's
// answers to each report, by table.

#include "UpdateFixture.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "support/SoftwareUpdater.h"
#include "support/TestSupport.h"
#include "support/UpdateArchive.h"
#include "support/UpdateFeed.h"
#include "support/UpdateSignature.h"
#include "support/UpdateVersion.h"
#include "support/WendleUserDriver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using wendle::test::waitUntil;

namespace {

// Each pair is checked in both directions, so the order must also flip its sign. The rows expect
// numeric parts (2.10 above 2.9), missing parts equal to zero (2.1 equals 2.1.0), pre-releases
// below their release, numeric pre-release parts compared as numbers (beta.2 below beta.10) and a
// leading "v" accepted.
TEST(UpdateVersionOrder, Table)
{
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"2.1", "2.0.9", 1},      {"2.10", "2.9", 1},       {"2.1", "2.1.0", 0},        {"1.0.0", "1.0.0", 0},
        {"2.1-beta", "2.1", -1},  {"2.1-beta.2", "2.1-beta.10", -1}, {"2.1-alpha", "2.1-beta", -1},
        {"2.1-rc.1", "2.0", 1},   {"v3", "2.99", 1},        {"0.9.1", "0.10", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateVersion::compare(c.a, c.b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(UpdateVersion::compare(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
    EXPECT_FALSE(UpdateVersion::isValid("two"));
    EXPECT_FALSE(UpdateVersion::isValid(""));
}

TEST(UpdateFeedSelection, NewestItemForThisArchitectureAboveTheRunningVersion)
{
    // 64 filler bytes, base64-encoded, so that each item's signature has the length of an Ed25519
    // signature.
    const QString sig = QString::fromLatin1(QByteArray(64, 's').toBase64());
    auto item = [&](const char* version, const char* arch, double length = 10, QString signature = {}) {
        return QJsonObject{{"version", version},
                           {"url", QString("/a/%1.tar.gz").arg(version)},
                           {"length", length},
                           {"ed25519", signature.isNull() ? sig : signature},
                           {"arch", arch}};
    };
    // Against 1.0 on x86_64, the expected pick is 2.5. That means 2.9 with length 0, 2.8 with the
    // other ed25519 value, the unparsable version and the 2.5-rc.1 pre-release are all passed
    // over.
    const QJsonArray items{item("2.0", "x86_64"),          item("3.0", "arm64"),
                           item("2.5", "x86_64"),          item("2.9", "x86_64", 0),
                           item("2.8", "x86_64", 10, "c2hvcnQ="), item("not-a-version", "x86_64"),
                           item("2.5-rc.1", "x86_64")};
    const QByteArray feed = QJsonDocument(QJsonObject{{"items", items}}).toJson();
    const QUrl base("http://127.0.0.1:9/feed/list.json");

    const struct {
        const char* running;
        const char* arch;
        const char* expected;  // "" for none
    } cases[] = {
        {"1.0", "x86_64", "2.5"}, {"2.5", "x86_64", ""}, {"2.4", "x86_64", "2.5"},
        {"2.0", "arm64", "3.0"},  {"3.0", "arm64", ""},  {"1.0", "riscv64", ""},
    };
    for (const auto& c : cases) {
        const UpdateFeed::Result result = UpdateFeed::select(feed, base, c.running, c.arch);
        EXPECT_TRUE(result.error.isEmpty());
        EXPECT_EQ(result.newest ? result.newest->version : QString(), QString(c.expected)) << c.running << " " << c.arch;
    }
    const auto newest = UpdateFeed::select(feed, base, "1.0", "x86_64").newest;
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->url, QUrl("http://127.0.0.1:9/a/2.5.tar.gz"));
    // A body that is not JSON must fill error rather than return an empty selection.
    EXPECT_FALSE(UpdateFeed::select("<html>", base, "1.0", "x86_64").error.isEmpty());
}

TEST(UpdateSignatureCheck, OnlyTheRightKeyAndBytesPass)
{
    TestSigningKey key;
    const QByteArray data("release bytes");
    const QByteArray signature = key.sign(data);
    EXPECT_TRUE(UpdateSignature::verify(data, signature, key.publicKey()));
    EXPECT_FALSE(UpdateSignature::verify(data + "!", signature, key.publicKey()));
    EXPECT_FALSE(UpdateSignature::verify(data, signature, TestSigningKey().publicKey()));
    // A signature cut to 63 bytes must fail, as must an empty public key below.
    EXPECT_FALSE(UpdateSignature::verify(data, signature.left(63), key.publicKey()));
    EXPECT_FALSE(UpdateSignature::verify(data, signature, QByteArray()));
}

TEST(UpdateArchiveSafety, EntriesLeadingOutFailTheWholeArchive)
{
    using K = ArchiveEntry::Kind;
    // "link staying inside" has bin/up point at ../lib, which resolves to lib under the root, so
    // it passes; the other links and paths resolve outside the destination.
    const struct {
        const char* name;
        QList<ArchiveEntry> entries;
        bool ok;
    } cases[] = {
        {"release", releaseEntries("2.1"), true},
        {"absolute entry", {{"/tmp/evil", K::file, "x", 0644}}, false},
        {"dot-dot entry", {{"bin/../../evil", K::file, "x", 0644}}, false},
        {"link to an absolute path", {{"bin", K::folder, {}, 0755}, {"bin/sh", K::symlink, "/bin/sh", 0644}}, false},
        {"link climbing out", {{"bin", K::folder, {}, 0755}, {"bin/up", K::symlink, "../../etc", 0644}}, false},
        {"link staying inside", {{"bin", K::folder, {}, 0755}, {"bin/up", K::symlink, "../lib", 0644}, {"lib", K::folder, {}, 0755}}, true},
        {"hard link out", {{"evil", K::hardlink, "../outside", 0644}}, false},
    };
    const QDir scratch(wendle::test::scratchDir());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // n numbers both the archive and its destination, so the cases never share a folder.
        const QString archivePath = scratch.filePath(QString("a%1.tar.gz").arg(n));
        const QString destination = scratch.filePath(QString("out%1").arg(n++));
        QFile file(archivePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(makeTarGz(c.entries));
        file.close();
        QString error;
        EXPECT_EQ(UpdateArchive::extract(archivePath, destination, &error), c.ok) << error.toStdString();
        EXPECT_EQ(QFileInfo::exists(destination), c.ok) << "a failed archive leaves no folder";
    }
    // The absolute entry must not have been written anywhere outside the destination.
    EXPECT_FALSE(QFileInfo::exists("/tmp/evil"));
}

// ---- the driver, with a scripted updater

class ScriptedUpdater final : public SoftwareUpdater {
public:
    // Every call is a no-op except that autoDownload is remembered and checks are counted, so the
    // driver's requests can be observed.
    bool start(QString*) override { return true; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    void setAutomaticallyDownloadsUpdates(bool on) override { autoDownload = on; }
    bool automaticallyDownloadsUpdates() const override { return autoDownload; }
    bool canCheckForUpdates() const override { return true; }
    void checkForUpdates() override { ++checks; }
    bool autoDownload = true;
    int checks = 0;
};

struct DriverRig {
    // Each rig gets its own store file through the static counter. store is declared before state,
    // so it already exists when state keeps a pointer to it.
    DriverRig()
        : store(QDir(wendle::test::scratchDir()).filePath(QString("d%1.sqlite").arg(++count)))
        , state([this] {
            AppState::Options options;
            options.store = &store;
            return options;
        }())
    {
        WendleUserDriver::Hooks hooks;
        // Each hook only records what the driver asked for, in fields the cases read back.
        hooks.updater = [this]() -> SoftwareUpdater* { return &updater; };
        hooks.setBadge = [this](bool shown) { badge = shown; };
        hooks.bringToFront = [this] { ++broughtForward; };
        hooks.updateStaged = [this](const QString& version) { staged << version; };
        // A short up-to-date time lets a case wait for that status to clear on its own.
        hooks.upToDateDuration = std::chrono::milliseconds(30);
        driver = std::make_unique<WendleUserDriver>(hooks);
        driver->setAppState(&state);
    }
    UpdateReply reply()
    {
        // Every reply made from this records the choice the driver answered with.
        return [this](UpdateChoice choice) { replies << choice; };
    }
    UpdateStatus status() const { return state.updateStatus(); }

    static inline int count = 0;
    DefaultsStore store;
    AppState state;
    ScriptedUpdater updater;
    std::unique_ptr<WendleUserDriver> driver;
    QList<UpdateChoice> replies;
    QStringList staged;
    bool badge = false;
    int broughtForward = 0;
};

UpdateStatus available(const QString& version) { return {UpdateStatus::Available{version}}; }
UpdateStatus downloading(double progress) { return {UpdateStatus::Downloading{progress}}; }
const UpdateStatus none{UpdateStatus::None{}};
const UpdateStatus installing{UpdateStatus::Installing{}};

// Each case runs on a fresh rig, so no state, reply or badge carries over into the next one.
TEST(UpdateDriver, CasesTable)
{
    const struct {
        const char* name;
        std::function<void(DriverRig&)> run;
    } cases[] = {
        {"background find with automatic downloads stages silently",
         [](DriverRig& r) {
             // False marks a background find; with automatic downloads on, the driver is expected
             // to answer install at once.
             r.driver->showUpdateFound("2.1", false, r.reply());
             EXPECT_EQ(r.replies, QList<UpdateChoice>{UpdateChoice::install});
             r.driver->showDownloadInitiated({});
             r.driver->showDownloadDidReceiveExpectedContentLength(100);
             r.driver->showDownloadDidReceiveData(50);
             r.driver->showDownloadDidStartExtractingUpdate();
             EXPECT_EQ(r.status(), none);
             // Once ready, the update is staged and the reply is dismiss, so nothing is installed
             // now and no status or badge is shown.
             r.driver->showReadyToInstallAndRelaunch(r.reply());
             EXPECT_EQ(r.replies.last(), UpdateChoice::dismiss);
             EXPECT_TRUE(r.state.isUpdateStagedForInstall());
             EXPECT_EQ(r.state.updateStagedVersion(), QString("2.1"));
             EXPECT_EQ(r.staged, QStringList{"2.1"});
             EXPECT_FALSE(r.badge);
             EXPECT_EQ(r.status(), none);
         }},
        {"background find without automatic downloads is offered",
         [](DriverRig& r) {
             r.updater.autoDownload = false;
             r.driver->showUpdateFound("2.1", false, r.reply());
             EXPECT_EQ(r.status(), available("2.1"));
             EXPECT_EQ(r.state.updateAvailableVersion(), QString("2.1"));
             EXPECT_TRUE(r.badge);
             EXPECT_TRUE(r.replies.isEmpty());
             EXPECT_TRUE(r.driver->hasPendingReply());
         }},
        {"install with a pending reply shows the download and installs",
         [](DriverRig& r) {
             // True marks a visible find; installUpdate() then answers the pending reply.
             r.driver->showUpdateFound("2.1", true, r.reply());
             r.driver->installUpdate();
             EXPECT_EQ(r.replies, QList<UpdateChoice>{UpdateChoice::install});
             EXPECT_EQ(r.state.updateAvailableVersion(), std::nullopt);
             EXPECT_FALSE(r.badge);
             r.driver->showDownloadInitiated({});
             EXPECT_EQ(r.status(), downloading(0.0));
             r.driver->showDownloadDidReceiveExpectedContentLength(5000000);
             // 2,500,000 of 5,000,000 bytes gives a progress of 0.5.
             r.driver->showDownloadDidReceiveData(2500000);
             EXPECT_EQ(r.status(), downloading(0.5));
             r.driver->showDownloadDidStartExtractingUpdate();
             EXPECT_EQ(r.status(), installing);
             r.driver->showReadyToInstallAndRelaunch(r.reply());
             EXPECT_EQ(r.replies.last(), UpdateChoice::install);
             EXPECT_EQ(r.status(), installing);
             EXPECT_TRUE(r.staged.isEmpty());
         }},
        {"progress before a length is 0, beyond it 1",
         [](DriverRig& r) {
             r.driver->showUpdateFound("2.1", true, r.reply());
             r.driver->installUpdate();
             r.driver->showDownloadInitiated({});
             // Data that arrives before any expected length leaves the progress at 0.
             r.driver->showDownloadDidReceiveData(10);
             EXPECT_EQ(r.status(), downloading(0.0));
             r.driver->showDownloadDidReceiveExpectedContentLength(20);
             // 30 bytes received against a length of 20 is held at 1.0.
             r.driver->showDownloadDidReceiveData(30);
             EXPECT_EQ(r.status(), downloading(1.0));
         }},
        {"install after a dismissal starts a visible check",
         [](DriverRig& r) {
             r.driver->showUpdateFound("2.1", true, r.reply());
             r.driver->dismissUpdate();
             EXPECT_EQ(r.replies, QList<UpdateChoice>{UpdateChoice::dismiss});
             EXPECT_EQ(r.status(), none);
             EXPECT_EQ(r.state.updateAvailableVersion(), QString("2.1")) << "the tray still offers it";
             EXPECT_TRUE(r.badge);
             // The earlier reply has already been used, so installing has to start a new check,
             // which is then treated as visible.
             r.driver->installUpdate();
             EXPECT_EQ(r.updater.checks, 1);
             EXPECT_TRUE(r.driver->currentUpdateIsVisible());
             EXPECT_FALSE(r.driver->userDismissedUpdate());
             r.driver->showUserInitiatedUpdateCheck({});
             EXPECT_EQ(r.status(), UpdateStatus{UpdateStatus::Checking{}});
             r.driver->showUpdateFound("2.1", true, r.reply());
             EXPECT_EQ(r.status(), available("2.1"));
         }},
        {"a dismissal answers the next visible find once",
         [](DriverRig& r) {
             r.driver->showUpdateFound("2.1", true, r.reply());
             r.driver->dismissUpdate();
             // The next visible find is answered with dismiss once; the one after it is offered
             // again.
             r.driver->showUpdateFound("2.1", true, r.reply());
             EXPECT_EQ(r.replies.last(), UpdateChoice::dismiss);
             EXPECT_EQ(r.status(), none);
             r.driver->showUpdateFound("2.1", true, r.reply());
             EXPECT_EQ(r.status(), available("2.1"));
             EXPECT_EQ(r.replies.size(), 2);
         }},
        {"an error waits for its dismissal",
         [](DriverRig& r) {
             int acknowledged = 0;
             r.driver->showUpdaterError("Network down", [&] { ++acknowledged; });
             EXPECT_EQ(r.status(), UpdateStatus{UpdateStatus::Error{"Network down"}});
             EXPECT_EQ(acknowledged, 0);
             r.driver->dismissError();
             // A second dismissal does not call the acknowledgement again.
             r.driver->dismissError();
             EXPECT_EQ(acknowledged, 1);
             EXPECT_EQ(r.status(), none);
         }},
        {"the end of a cycle clears an offer but not up-to-date",
         [](DriverRig& r) {
             r.driver->showUpdateFound("2.1", true, r.reply());
             r.driver->dismissUpdateInstallation();
             EXPECT_EQ(r.status(), none);
             EXPECT_FALSE(r.driver->hasPendingReply());
             int acknowledged = 0;
             // A "not found" result is acknowledged at once, before any dismissal.
             r.driver->showUpdateNotFound({}, [&] { ++acknowledged; });
             EXPECT_EQ(acknowledged, 1);
             r.driver->dismissUpdateInstallation();
             // UpToDate stays until the 30 ms time runs out and then gives way to none.
             EXPECT_EQ(r.status(), UpdateStatus{UpdateStatus::UpToDate{}});
             EXPECT_TRUE(waitUntil([&] { return r.status() == none; }));
         }},
        {"a new check within the up-to-date time is not disturbed",
         [](DriverRig& r) {
             r.driver->showUpdateNotFound({}, [] {});
             r.driver->showUserInitiatedUpdateCheck({});
             // A check that starts within the up-to-date time must not be reset to none when that
             // time runs out.
             EXPECT_FALSE(waitUntil([&] { return r.status() == none; }, std::chrono::milliseconds(100)));
             EXPECT_EQ(r.status(), UpdateStatus{UpdateStatus::Checking{}});
         }},
        {"installed and relaunched clears everything",
         [](DriverRig& r) {
             // First 2.1 is staged; then, with automatic downloads off, 2.2 is offered, so there
             // is both a staged and an available version to clear.
             r.driver->showUpdateFound("2.1", false, r.reply());
             r.driver->showReadyToInstallAndRelaunch(r.reply());
             r.updater.autoDownload = false;
             r.driver->showUpdateFound("2.2", false, r.reply());
             int acknowledged = 0;
             r.driver->showUpdateInstalledAndRelaunched(true, [&] { ++acknowledged; });
             EXPECT_EQ(acknowledged, 1);
             EXPECT_EQ(r.status(), none);
             EXPECT_EQ(r.state.updateAvailableVersion(), std::nullopt);
             EXPECT_FALSE(r.state.isUpdateStagedForInstall());
             EXPECT_EQ(r.state.updateStagedVersion(), std::nullopt);
             EXPECT_FALSE(r.badge);
         }},
        {"permission and focus",
         [](DriverRig& r) {
             std::optional<std::pair<bool, bool>> answer;
             r.driver->showUpdatePermissionRequest([&](bool checks, bool profile) { answer = {checks, profile}; });
             // The permission request is expected to answer with automatic checks on and the
             // system profile off.
             EXPECT_EQ(answer, std::make_pair(true, false));
             r.driver->showUpdateInFocus();
             EXPECT_EQ(r.broughtForward, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriverRig rig;
        c.run(rig);
    }
}

TEST(UpdateDriver, WithoutTheCentralStateRepliesAndBadgeStillWork)
{
    DriverRig rig;
    // Without AppState, the driver still replies and sets the badge; status() reads the rig's own
    // state, which stays none.
    rig.driver->setAppState(nullptr);
    rig.updater.autoDownload = false;
    rig.driver->showUpdateFound("2.1", false, rig.reply());
    EXPECT_TRUE(rig.badge);
    rig.driver->installUpdate();
    EXPECT_EQ(rig.replies, QList<UpdateChoice>{UpdateChoice::install});
    EXPECT_EQ(rig.status(), none);
}

}  // namespace

// The UPDATES & DATA card: the updater's flag read back from the updater,
// the usage-data switch through the state, the media tool's version and the
// line that says how the user's check of it went.
#include "SettingsFixture.h"
#include "cloud/SignalLatch.h"
#include "support/SoftwareUpdater.h"
#include "ui/settings/UpdatesSettingsModel.h"

#include <QCoroTask>

namespace {

using wendle::test::waitUntil;

// Keeps the automatic-download flag as the update framework would.
class FlagUpdater : public SoftwareUpdater {
public:
    bool start(QString*) override { return true; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    void setAutomaticallyDownloadsUpdates(bool on) override { downloads = on; }
    bool automaticallyDownloadsUpdates() const override { return downloads; }
    bool canCheckForUpdates() const override { return true; }
    void checkForUpdates() override {}
    bool downloads = true;
};

// The media tool's check as the card meets it: each check waits until the
// test ends it, and an install writes its version to the store first, as
// the manager does.
class HeldMediaToolCheck {
public:
    explicit HeldMediaToolCheck(DefaultsStore& store) : m_store(store) {}

    QCoro::Task<MediaToolUpdate> run()
    {
        ++started;
        while (!m_answer)
            co_await m_gate.fired();
        const MediaToolUpdate outcome = *m_answer;
        m_answer.reset();
        if (outcome.result == MediaToolUpdate::Result::installed || outcome.result == MediaToolUpdate::Result::updated)
            m_store.setString(QStringLiteral("ytdlpBinaryVersion"), outcome.version);
        ++finished;
        co_return outcome;
    }

    void end(const MediaToolUpdate& outcome)
    {
        m_answer = outcome;
        m_gate.fire();
    }

    int started = 0;
    int finished = 0;

private:
    DefaultsStore& m_store;
    SignalLatch m_gate;
    std::optional<MediaToolUpdate> m_answer;
};

class UpdatesSettings : public SettingsFixture {
protected:
    UpdatesSettings() { makeState(); }
};

TEST_F(UpdatesSettings, TheInstallSwitchShowsAndSetsTheUpdatersOwnFlag)
{
    FlagUpdater updater;
    SettingsServices services;
    services.updater = [&]() -> SoftwareUpdater* { return &updater; };
    UpdatesSettingsModel card(*state, services);
    EXPECT_TRUE(card.installAutomatically());
    card.setInstallAutomatically(false);
    EXPECT_FALSE(updater.downloads);

    // The card built again reads the value back from the updater.
    UpdatesSettingsModel again(*state, services);
    EXPECT_FALSE(again.installAutomatically());
}

TEST_F(UpdatesSettings, ASwitchTheUpdaterCannotHonourSaysWhyAndPassesNothingOn)
{
    // The updater of a build without a feed.
    UnavailableUpdater noFeed;
    SettingsServices services;
    services.updater = [&]() -> SoftwareUpdater* { return &noFeed; };
    UpdatesSettingsModel card(*state, services);
    EXPECT_FALSE(card.canInstallAutomatically());
    EXPECT_EQ(card.installAutomaticallyDetail(), UnavailableUpdater::noFeedMessage());
    int changes = 0;
    QObject::connect(&card, &UpdatesSettingsModel::installAutomaticallyChanged, [&] { ++changes; });
    card.setInstallAutomatically(true);
    EXPECT_FALSE(card.installAutomatically());
    EXPECT_EQ(changes, 1) << "the switch reads the updater's value again";

    FlagUpdater working;
    services.updater = [&]() -> SoftwareUpdater* { return &working; };
    UpdatesSettingsModel able(*state, services);
    EXPECT_TRUE(able.canInstallAutomatically());
    EXPECT_EQ(able.installAutomaticallyDetail(), "Downloads in the background and installs the next time you quit Wendle.");
}

// A build without an update feed (the packaged one) offers no check: the card
// says where updates come from, once, and a check asked anyway does nothing.
// A build with a feed offers the check and passes it on.
TEST_F(UpdatesSettings, ABuildWithoutAFeedSaysThePackageManagerUpdatesIt)
{
    UnavailableUpdater noFeed;
    FlagUpdater withFeed;
    const struct {
        const char* name;
        SoftwareUpdater* updater;
        bool offered;
        const char* detail;
        int checks;
    } cases[] = {
        {"no feed", &noFeed, false, "This build of Wendle doesn't check for updates: your package manager updates it.", 0},
        {"a feed", &withFeed, true, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int checks = 0;
        SettingsServices services;
        services.updater = [&c]() -> SoftwareUpdater* { return c.updater; };
        services.checkForUpdates = [&] { ++checks; };
        UpdatesSettingsModel card(*state, services);
        EXPECT_EQ(card.updateChecksOffered(), c.offered);
        EXPECT_EQ(card.appUpdatesDetail(), c.detail);
        card.checkForUpdates();
        EXPECT_EQ(checks, c.checks);
    }
}

TEST_F(UpdatesSettings, WithoutAnUpdaterTheSwitchShowsOnAndDoesNothing)
{
    int checks = 0;
    SettingsServices services;
    services.updater = []() -> SoftwareUpdater* { return nullptr; };
    services.checkForUpdates = [&] { ++checks; };
    UpdatesSettingsModel card(*state, services);
    card.setInstallAutomatically(false);
    EXPECT_TRUE(card.installAutomatically());
    card.checkForUpdates();
    EXPECT_EQ(checks, 1);
}

TEST_F(UpdatesSettings, UsageDataIsTheStatesSettingAndAppliesTheChoice)
{
    QList<bool> applied;
    AppStateServices services;
    services.applyTelemetryChoice = [&](bool on) { applied << on; };
    makeState(std::move(services));
    applied.clear();
    UpdatesSettingsModel card(*state, {});
    EXPECT_TRUE(card.sendUsageData());
    card.setSendUsageData(false);
    EXPECT_EQ(reopenedStore()->storedBool("isTelemetryEnabled"), false);
    EXPECT_EQ(applied, QList<bool>{false});
    card.setSendUsageData(true);
    EXPECT_EQ(applied, (QList<bool>{false, true}));
}

// A build without an analytics address sends nothing whatever the switch
// says: the row says so in place of the switch. A build with one is as before.
TEST_F(UpdatesSettings, ABuildWithoutAnAnalyticsAddressSaysItSendsNoUsageData)
{
    const struct {
        bool offered;
        const char* detail;
    } cases[] = {
        {false, "This build of Wendle doesn't send usage data."},
        {true, "Anonymous usage stats. No audio or text is sent."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        SettingsServices services;
        services.usageDataOffered = c.offered;
        UpdatesSettingsModel card(*state, services);
        EXPECT_EQ(card.usageDataOffered(), c.offered);
        EXPECT_EQ(card.usageDataDetail(), c.detail);
    }
}

TEST_F(UpdatesSettings, ShowsTheToolsVersionAndStartsItsUpdate)
{
    EXPECT_EQ(UpdatesSettingsModel(*state, {}).mediaToolVersion(), "not installed");

    store->setString("ytdlpBinaryVersion", "2026.11.30");
    int updates = 0;
    SettingsServices services;
    services.updateMediaTool = [&]() -> QCoro::Task<MediaToolUpdate> {
        ++updates;
        MediaToolUpdate outcome{MediaToolUpdate::Result::upToDate, QStringLiteral("2026.11.30"), {}};
        co_return outcome;
    };
    UpdatesSettingsModel card(*state, services);
    EXPECT_EQ(card.mediaToolVersion(), "2026.11.30");
    card.updateMediaTool();
    EXPECT_TRUE(waitUntil([&] { return updates == 1; }));
}

// The link installs when nothing is installed and updates otherwise; a
// press shows that the check runs and cannot be pressed again meanwhile;
// then one line says how it went and the version follows the store.
TEST_F(UpdatesSettings, TheToolsLinkSaysWhatItDoesAndTheCheckSaysHowItWent)
{
    using Result = MediaToolUpdate::Result;
    const struct {
        const char* name;
        const char* storedBefore;  // "" for none
        MediaToolUpdate outcome;
        const char* checking;
        const char* line;
        bool failed;
        const char* versionAfter;
        const char* actionAfter;
    } cases[] = {
        {"first install", "", {Result::installed, "2026.12.01", {}}, "Installing yt-dlp\u2026",
         "Installed yt-dlp 2026.12.01.", false, "2026.12.01", "Update"},
        {"newer release", "2026.11.30", {Result::updated, "2026.12.01", {}}, "Checking for a newer yt-dlp\u2026",
         "Updated yt-dlp to 2026.12.01.", false, "2026.12.01", "Update"},
        {"up to date", "2026.11.30", {Result::upToDate, "2026.11.30", {}}, "Checking for a newer yt-dlp\u2026",
         "yt-dlp is up to date.", false, "2026.11.30", "Update"},
        {"offline, installed", "2026.11.30", {Result::unreachable, "2026.11.30", "api.github.com"},
         "Checking for a newer yt-dlp\u2026",
         "Couldn't update yt-dlp: api.github.com could not be reached. Check the network connection, then try again.",
         true, "2026.11.30", "Update"},
        {"offline, none installed", "", {Result::unreachable, {}, "api.github.com"}, "Installing yt-dlp\u2026",
         "Couldn't install yt-dlp: api.github.com could not be reached. Check the network connection, then try again.",
         true, "not installed", "Install"},
        {"bad download", "2026.11.30",
         {Result::failed, "2026.11.30", "Failed to download yt-dlp: Checksum mismatch for yt-dlp_linux"},
         "Checking for a newer yt-dlp\u2026",
         "Couldn't update yt-dlp. Failed to download yt-dlp: Checksum mismatch for yt-dlp_linux. Try again later.",
         true, "2026.11.30", "Update"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.storedBefore)
            store->setString("ytdlpBinaryVersion", c.storedBefore);
        else
            store->remove("ytdlpBinaryVersion");
        HeldMediaToolCheck check(*store);
        SettingsServices services;
        services.updateMediaTool = [&check] { return check.run(); };
        UpdatesSettingsModel card(*state, services);
        EXPECT_EQ(card.mediaToolAction(), *c.storedBefore ? "Update" : "Install");
        EXPECT_EQ(card.mediaToolStatus(), "");

        card.updateMediaTool();
        EXPECT_TRUE(card.checkingMediaTool());
        EXPECT_EQ(card.mediaToolStatus(), c.checking);
        card.updateMediaTool();  // pressed again while it runs
        EXPECT_TRUE(waitUntil([&] { return check.started >= 1; }));
        EXPECT_EQ(check.started, 1);

        check.end(c.outcome);
        EXPECT_TRUE(waitUntil([&] { return !card.checkingMediaTool(); }));
        EXPECT_EQ(card.mediaToolStatus(), c.line);
        EXPECT_EQ(card.mediaToolFailed(), c.failed);
        EXPECT_EQ(card.mediaToolVersion(), c.versionAfter);
        EXPECT_EQ(card.mediaToolAction(), c.actionAfter);
    }
}

// The version shown follows the store also when the install comes from
// elsewhere (the check made at launch) while the card is open.
TEST_F(UpdatesSettings, TheShownVersionFollowsAnInstallMadeWhileTheCardIsOpen)
{
    store->remove("ytdlpBinaryVersion");
    UpdatesSettingsModel card(*state, {});
    int changes = 0;
    QObject::connect(&card, &UpdatesSettingsModel::mediaToolChanged, [&] { ++changes; });
    store->setString("ytdlpBinaryVersion", "2026.12.01");
    EXPECT_EQ(card.mediaToolVersion(), "2026.12.01");
    EXPECT_EQ(card.mediaToolAction(), "Update");
    EXPECT_GE(changes, 1);
}

// The card goes away while its check runs: the check still ends (and
// installs), and its outcome does not reach the destroyed model.
TEST_F(UpdatesSettings, ACheckOutlivesTheCardThatStartedIt)
{
    store->setString("ytdlpBinaryVersion", "2026.11.30");
    HeldMediaToolCheck check(*store);
    SettingsServices services;
    services.updateMediaTool = [&check] { return check.run(); };
    auto card = std::make_unique<UpdatesSettingsModel>(*state, services);
    card->updateMediaTool();
    EXPECT_TRUE(waitUntil([&] { return check.started == 1; }));
    card.reset();

    MediaToolUpdate updated{MediaToolUpdate::Result::updated, QStringLiteral("2026.12.01"), {}};
    check.end(updated);
    EXPECT_TRUE(waitUntil([&] { return check.finished == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(reopenedStore()->string("ytdlpBinaryVersion"), "2026.12.01");

    // A card opened afterwards shows the new version and no old line.
    UpdatesSettingsModel again(*state, services);
    EXPECT_EQ(again.mediaToolVersion(), "2026.12.01");
    EXPECT_EQ(again.mediaToolStatus(), "");
}

}  // namespace

// The UPDATES & DATA card: the updater's flag read back from the updater,
// the usage-data switch through the state, the media tool's version.
#include "SettingsFixture.h"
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
    services.updateMediaTool = [&]() -> QCoro::Task<void> {
        ++updates;
        co_return;
    };
    UpdatesSettingsModel card(*state, services);
    EXPECT_EQ(card.mediaToolVersion(), "2026.11.30");
    card.updateMediaTool();
    EXPECT_TRUE(waitUntil([&] { return updates == 1; }));
}

}  // namespace

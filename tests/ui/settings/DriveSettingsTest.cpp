// The GOOGLE DRIVE SYNC card over a real state that a scripted sync service
// writes the way the live one does.
#include "SettingsFixture.h"
#include "ui/settings/DriveSettingsModel.h"

#include <QLocale>
#include <QSignalSpy>

namespace {

// Built over the default app services, with nothing scripted. Each test stands in for the sync
// service by writing the configuration itself through serviceSets.
class DriveSettings : public SettingsFixture {
protected:
    DriveSettings() { makeState(); }

    // Writes the configuration the way the sync service does.
    void serviceSets(bool enabled, GoogleDriveSyncStatus status, std::optional<QString> error = std::nullopt,
                     std::optional<QDateTime> completed = std::nullopt)
    {
        // Every call overwrites all four fields, so an error or completion time from an earlier
        // call is cleared when the next call passes none.
        state->modifyGoogleDriveSync([&](GoogleDriveSyncConfig& config) {
            config.isEnabled = enabled;
            config.status = status;
            config.error = error;
            config.lastSyncCompletedAt = completed;
        });
    }
};

// The card reads its line from the error first, then the hint, then the status. The hint and the
// progress live in the state, outside the sync configuration.
TEST_F(DriveSettings, TheStatusLineFollowsErrorThenHintThenStatus)
{
    DriveSettingsModel card(*state, {});
    QSignalSpy redraws(&card, &DriveSettingsModel::changed);
    const QDateTime done(QDate(2026, 12, 1), QTime(15, 42));
    struct Case {
        GoogleDriveSyncStatus status;
        std::optional<QString> error;
        std::optional<QString> hint;
        std::optional<GoogleDriveSyncProgress> progress;
        std::optional<QDateTime> completed;
        QString text;
    };
    // An empty error or hint string counts as absent, so Pending with both empty still reads
    // "Queued". With an error present, the hint is ignored ("ignored" never shows). A Syncing
    // progress of 0 of 0 drops the counts. Synced without a completion time shows no time.
    const Case cases[] = {
        {GoogleDriveSyncStatus::Disabled, {}, {}, {}, {}, "Not connected"},
        {GoogleDriveSyncStatus::Pending, {}, {}, {}, {}, "Queued"},
        {GoogleDriveSyncStatus::Pending, {}, QString("Complete Google sign-in in your browser."), {}, {},
         "Complete Google sign-in in your browser."},
        {GoogleDriveSyncStatus::Pending, QString(""), QString(""), {}, {}, "Queued"},
        {GoogleDriveSyncStatus::Syncing, {}, {}, GoogleDriveSyncProgress{3, 12}, {}, "Syncing 3 / 12"},
        {GoogleDriveSyncStatus::Syncing, {}, {}, GoogleDriveSyncProgress{0, 0}, {}, "Syncing"},
        {GoogleDriveSyncStatus::Synced, {}, {}, {}, done,
         "Synced " + QLocale().toString(done.time(), QLocale::ShortFormat)},
        {GoogleDriveSyncStatus::Synced, {}, {}, {}, {}, "Synced"},
        {GoogleDriveSyncStatus::Failed, QString("Google Drive OAuth client ID or secret is missing."),
         QString("ignored"), {}, {}, "Google Drive OAuth client ID or secret is missing."},
        {GoogleDriveSyncStatus::Failed, {}, {}, {}, {}, "Sync failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Only Disabled and Failed are written as switched off; every other status is written as
        // enabled, the way the service would leave it.
        serviceSets(c.status != GoogleDriveSyncStatus::Disabled && c.status != GoogleDriveSyncStatus::Failed,
                    c.status, c.error, c.completed);
        state->setGoogleDriveSyncStatusHint(c.hint);
        state->setGoogleDriveSyncProgress(c.progress);
        EXPECT_EQ(card.statusText(), c.text);
        // status() gives the raw text value of the status enum, not a display string.
        EXPECT_EQ(card.status(), rawValue(c.status));
    }
    // Each case writes the state three times and any of those writes may redraw the card, so only
    // a lower bound of one redraw per case is checked.
    EXPECT_GE(redraws.count(), int(std::size(cases)));
}

TEST_F(DriveSettings, TheButtonsCallTheServiceAndFollowWhetherSyncIsOn)
{
    QStringList calls;
    SettingsServices services;
    services.connectDrive = [&] {
        calls << "connect";
        // The callback changes the state as the live service would. connected() therefore follows
        // the stored configuration, not the button press itself.
        serviceSets(true, GoogleDriveSyncStatus::Pending);
    };
    services.syncDrive = [&](const QString& reason) { calls << "sync " + reason; };
    services.disconnectDrive = [&] {
        calls << "disconnect";
        serviceSets(false, GoogleDriveSyncStatus::Disabled);
    };
    DriveSettingsModel card(*state, services);
    EXPECT_FALSE(card.connected());
    card.connectDrive();
    EXPECT_TRUE(card.connected());
    EXPECT_EQ(card.statusColor(), QColor::fromRgbF(0, 0.48f, 1));
    state->setColorTheme(ColorTheme::neon);
    // The same status gives a different colour once the theme changes, so the colour is worked out
    // from the current theme on each read.
    EXPECT_EQ(card.statusColor(), QColor::fromRgbF(0, 1, 0.6f));
    card.syncNow();
    card.disconnectDrive();
    EXPECT_FALSE(card.connected());
    // syncNow passes the reason "manual" to the service.
    EXPECT_EQ(calls, (QStringList{"connect", "sync manual", "disconnect"}));
}

// A build without a Google sign-in client (the packaged one) does not offer
// the mirror: the card says so in its one line, whatever an earlier attempt
// left in the state, and nothing can be connected or synced. A build with a
// client shows the state and connects.
TEST_F(DriveSettings, ABuildWithoutASignInClientSaysItDoesNotOfferTheMirror)
{
    // Each case starts from an enabled, Failed configuration, the state an earlier attempt could
    // leave. When the mirror is not offered, the card reports "disabled" and not connected
    // whatever that state says, and neither button reaches the services.
    const struct {
        bool offered;
        const char* text;
        const char* status;
        bool connected;
        QStringList calls;
    } cases[] = {
        {false, "This build of Wendle doesn't offer Google Drive sync.", "disabled", false, {}},
        {true, "Sync failed", "failed", true, {"connect", "sync manual"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        serviceSets(true, GoogleDriveSyncStatus::Failed);
        QStringList calls;
        SettingsServices services;
        services.driveOffered = c.offered;
        services.connectDrive = [&] { calls << "connect"; };
        services.syncDrive = [&](const QString& reason) { calls << "sync " + reason; };
        DriveSettingsModel card(*state, services);
        EXPECT_EQ(card.offered(), c.offered);
        EXPECT_EQ(card.statusText(), c.text);
        EXPECT_EQ(card.status(), c.status);
        EXPECT_EQ(card.connected(), c.connected);
        card.connectDrive();
        card.syncNow();
        EXPECT_EQ(calls, c.calls);
    }
}

}  // namespace

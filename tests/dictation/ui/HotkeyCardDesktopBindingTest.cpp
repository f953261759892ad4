// The shortcuts card on a session where the desktop binds the shortcuts: the
// real portal client against a desktop portal on the test's private bus, with
// a connection of its own, as another process would have.
#include "dictation/ui/HotkeySettingsViewModel.h"

#include "app/AppState.h"
#include "FakeDesktopPortal.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using wendle::test::waitUntil;

// Members are built in declaration order, so the fake owns the portal name on the bus before the
// client, built last, reads the portal's version.
class DesktopBoundShortcutsCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test needs the fake to answer the portal calls, so a failed name registration
        // stops the test here.
        ASSERT_TRUE(fake.registered) << "the portal's name is taken on the test's bus";
    }

    // The dictation shortcuts bound as the app binds them at start.
    void bindAtStart()
    {
        // The spy is attached before bind so that a fast reply is not missed.
        QSignalSpy finished(&client, &wayland::GlobalShortcutsPortal::bindFinished);
        // Both dictation shortcuts are bound with a description and an empty preferred trigger.
        client.bind({{portal_shortcut::pushToTalk, QStringLiteral("Hold to dictate"), QString()},
                     {portal_shortcut::handsFree, QStringLiteral("Start or stop hands-free dictation"), QString()}});
        ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
        // The first argument of bindFinished is the success flag and the second is a text that is
        // printed when binding fails.
        ASSERT_TRUE(finished.first().first().toBool()) << finished.first().at(1).toString().toStdString();
    }

    std::unique_ptr<HotkeySettingsViewModel> openCard()
    {
        // The probe never reports another app's grab, and the binding names the portal client with
        // "KDE" as the desktop.
        return std::make_unique<HotkeySettingsViewModel>(
            state, [](const HotkeyBinding&) { return false; }, DesktopShortcutBinding{&client, QStringLiteral("KDE")});
    }

    // Counts how many times the fake recorded a method, such as "GlobalShortcuts.ListShortcuts".
    int callCount(const QString& call) const { return int(fake.record.calls.count(call)); }

    // The fake uses its own connection, so its replies and reports come from a sender other than
    // the client's, as they would from another process.
    fake_portal::Portal fake{QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop-portal"))};
    AppState state;
    wayland::GlobalShortcutsPortal client;
};

TEST_F(DesktopBoundShortcutsCard, ShowsTheKeysTheDesktopBoundInsteadOfRecordingKeys)
{
    // A stored configuration whose advisory concerns keys Wendle grabs itself.
    state.setHotkeyConfig(HotkeyConfig{HotkeyBinding{{HotkeyModifierKey::control}, std::nullopt}, std::nullopt});
    // Ctrl alone carries a warning, and the card must hide it once the desktop binds the keys.
    ASSERT_FALSE(state.hotkeyConfig().warnings().isEmpty());
    bindAtStart();
    const auto card = openCard();

    EXPECT_FALSE(card->recordsKeys());
    EXPECT_TRUE(card->desktopBinds());
    // These are the triggers the fake hands out for the two shortcuts. The card shows them instead
    // of the stored config.
    EXPECT_EQ(card->pushToTalkTrigger(), "Ctrl+Alt+D");
    EXPECT_EQ(card->handsFreeTrigger(), "Ctrl+Alt+H");
    EXPECT_EQ(card->explainer(), "Hold Ctrl+Alt+D to talk. Press Ctrl+Alt+H to toggle hands-free.");
    EXPECT_TRUE(card->advisories().isEmpty());
    EXPECT_TRUE(card->bindingHelp().isEmpty());
}

TEST_F(DesktopBoundShortcutsCard, AShortcutTheDesktopLeftUnboundShowsNotSet)
{
    // Dropping hands-free from the fake's map before binding leaves it unbound. The card then
    // shows "Not set" and the explainer loses its hands-free sentence.
    fake.shortcuts->triggers.remove(portal_shortcut::handsFree);
    bindAtStart();
    const auto card = openCard();

    EXPECT_EQ(card->pushToTalkTrigger(), "Ctrl+Alt+D");
    EXPECT_EQ(card->handsFreeTrigger(), "Not set");
    EXPECT_EQ(card->explainer(), "Hold Ctrl+Alt+D to talk.");
}

TEST_F(DesktopBoundShortcutsCard, OpeningTheCardAsksTheDesktopWhatItBindsNow)
{
    bindAtStart();
    // Changed in the desktop's settings with no report reaching the app.
    fake.shortcuts->triggers.insert(portal_shortcut::pushToTalk, QStringLiteral("Meta+Space"));
    // Opening the card sends one ListShortcuts request. The reply updates the card later and emits
    // triggersChanged, which is why the next line waits.
    const auto card = openCard();
    QSignalSpy changed(card.get(), &HotkeySettingsViewModel::triggersChanged);

    ASSERT_TRUE(waitUntil([&] { return card->pushToTalkTrigger() == "Meta+Space"; })) << card->pushToTalkTrigger().toStdString();
    EXPECT_EQ(callCount("GlobalShortcuts.ListShortcuts"), 1);
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(card->explainer(), "Hold Meta+Space to talk. Press Ctrl+Alt+H to toggle hands-free.");
}

TEST_F(DesktopBoundShortcutsCard, FollowsTheDesktopsReportOfAChangedBinding)
{
    bindAtStart();
    const auto card = openCard();
    // Waits for the card's own list reply so that it is not mistaken for the change report that
    // follows.
    ASSERT_TRUE(waitUntil([&] { return callCount("GlobalShortcuts.ListShortcuts") == 1; }));
    QSignalSpy triggers(card.get(), &HotkeySettingsViewModel::triggersChanged);
    QSignalSpy explainer(card.get(), &HotkeySettingsViewModel::explainerChanged);

    // The fake changes its map and sends a change report without any request from the app.
    fake.shortcuts->rebindInDesktop(portal_shortcut::handsFree, QStringLiteral("Ctrl+Shift+F12"));

    ASSERT_TRUE(waitUntil([&] { return card->handsFreeTrigger() == "Ctrl+Shift+F12"; }))
        << card->handsFreeTrigger().toStdString();
    EXPECT_EQ(card->pushToTalkTrigger(), "Ctrl+Alt+D");
    EXPECT_FALSE(triggers.isEmpty());
    EXPECT_FALSE(explainer.isEmpty());
    // The client's triggers change too, so both the card and the client follow the report.
    EXPECT_EQ(client.triggers().value(portal_shortcut::handsFree), "Ctrl+Shift+F12");
}

TEST_F(DesktopBoundShortcutsCard, AReportForAnotherSessionIsNotTaken)
{
    bindAtStart();
    const auto card = openCard();
    ASSERT_TRUE(waitUntil([&] { return callCount("GlobalShortcuts.ListShortcuts") == 1; }));
    QStringList seen;
    QObject::connect(card.get(), &HotkeySettingsViewModel::triggersChanged,
                     [&] { seen << card->pushToTalkTrigger(); });

    const QString ours = fake.record.shortcutsSession;
    // The F9 report goes out under another session's path. The map is then reset to Ctrl+Alt+D, so
    // a report for our session carries Ctrl+Alt+D. F9 can show up in seen only if the foreign
    // report was taken.
    fake.record.shortcutsSession = QStringLiteral("/org/freedesktop/portal/desktop/session/other/app");
    fake.shortcuts->rebindInDesktop(portal_shortcut::pushToTalk, QStringLiteral("F9"));
    fake.shortcuts->triggers.insert(portal_shortcut::pushToTalk, QStringLiteral("Ctrl+Alt+D"));
    // Ours follows on the same bus, so the other one has been read by the
    // time ours arrives.
    fake.record.shortcutsSession = ours;
    fake.shortcuts->rebindInDesktop(portal_shortcut::handsFree, QStringLiteral("F10"));

    ASSERT_TRUE(waitUntil([&] { return card->handsFreeTrigger() == "F10"; }));
    // Exactly one notification arrives, from our own report, with push-to-talk still Ctrl+Alt+D.
    EXPECT_EQ(seen, QStringList{"Ctrl+Alt+D"});
}

// The change button: the desktop's configuration dialog where the portal has
// one, otherwise a bind in a new session, which brings up the desktop's own
// dialog for it.
TEST_F(DesktopBoundShortcutsCard, ChangeAsksTheDesktopForItsDialog)
{
    const struct {
        uint version;
        int configureCalls;
        int newSessions;
    } cases[] = {{1, 0, 1}, {2, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        fake.shortcuts->interfaceVersion = c.version;
        // The version is set and the log cleared before the client is built, so each case's counts
        // start from zero.
        fake.record.calls.clear();
        wayland::GlobalShortcutsPortal portal;  // reads the version as the app does at start
        QSignalSpy finished(&portal, &wayland::GlobalShortcutsPortal::bindFinished);
        portal.bind({{portal_shortcut::pushToTalk, QStringLiteral("Hold to dictate"), QString()}});
        ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
        // Kept to show later that the version 1 change really opened another session.
        const QString firstSession = fake.record.shortcutsSession;
        HotkeySettingsViewModel card(state, {}, DesktopShortcutBinding{&portal, QStringLiteral("KDE")});
        ASSERT_TRUE(waitUntil([&] { return callCount("GlobalShortcuts.ListShortcuts") == 1; }));

        // After the change the fake hands out Alt+F1 or Alt+F2, so the version 1 card can only
        // show Alt+F1 through the new session's bind.
        fake.shortcuts->triggers.insert(portal_shortcut::pushToTalk, QStringLiteral("Alt+F%1").arg(c.version));
        card.changeShortcuts();

        ASSERT_TRUE(waitUntil([&] {
            // The counts include the start's own CreateSession and BindShortcuts, so version 1
            // expects two of each and version 2 expects one.
            return callCount("GlobalShortcuts.ConfigureShortcuts") == c.configureCalls
                   && callCount("GlobalShortcuts.CreateSession") == 1 + c.newSessions
                   && callCount("GlobalShortcuts.BindShortcuts") == 1 + c.newSessions;
        })) << fake.record.calls.join(' ').toStdString();
        if (c.newSessions) {
            // The new session's dialog gave the keys; presses come from it.
            ASSERT_TRUE(waitUntil([&] { return card.pushToTalkTrigger() == "Alt+F1"; }));
            EXPECT_NE(fake.record.shortcutsSession, firstSession);
            // A press on the fake must arrive as activated carrying the push-to-talk id, which
            // shows the client listens on the new session.
            QSignalSpy pressed(&portal, &wayland::GlobalShortcutsPortal::activated);
            fake.shortcuts->press(portal_shortcut::pushToTalk, true);
            ASSERT_TRUE(waitUntil([&] { return !pressed.isEmpty(); }));
            EXPECT_EQ(pressed.first().first().toString(), portal_shortcut::pushToTalk);
        }
        // The client stays bound in both cases.
        EXPECT_TRUE(portal.isBound());
    }
}

TEST_F(DesktopBoundShortcutsCard, ChangeWhileTheDesktopsDialogIsOpenAsksOnce)
{
    bindAtStart();
    const auto card = openCard();
    ASSERT_TRUE(waitUntil([&] { return callCount("GlobalShortcuts.ListShortcuts") == 1; }));
    card->changeShortcuts();
    card->changeShortcuts();
    // The second change, made while the first is pending, asks for nothing. The only extra bind is
    // the first change's, which adds to the one from the start.
    ASSERT_TRUE(waitUntil([&] { return callCount("GlobalShortcuts.BindShortcuts") == 2; }));
    // This spy catches the change's bind finishing. The counts are checked only after it, so a
    // late request would still be counted.
    QSignalSpy finished(&client, &wayland::GlobalShortcutsPortal::bindFinished);
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(callCount("GlobalShortcuts.CreateSession"), 2) << fake.record.calls.join(' ').toStdString();
    EXPECT_EQ(callCount("GlobalShortcuts.BindShortcuts"), 2);
}

// Without a portal the user binds keys to Wendle's commands in the desktop's
// own settings: the card says how, for the desktop found, and offers no
// recorder, whose keys nothing would watch.
TEST(CommandBoundShortcutsCard, SaysHowToBindTheCommandsInTheDesktopFound)
{
    const struct {
        const char* desktop;
        QStringList mentions;
    } cases[] = {
        {"GNOME", {"Custom Shortcuts", "wendle --toggle-dictation"}},
        {"sway", {"~/.config/sway/config", "bindsym --release", "wendle --start-dictation", "wendle --stop-dictation",
                  "wendle --toggle-dictation"}},
        {"Hyprland", {"hyprland.conf", "bindr", "wendle --start-dictation", "wendle --stop-dictation"}},
        {"", {"wendle --toggle-dictation", "wendle --start-dictation", "wendle --stop-dictation"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        AppState state;
        // A null portal means no portal, so the card can neither record keys nor ask the desktop.
        HotkeySettingsViewModel card(state, {}, DesktopShortcutBinding{nullptr, QString::fromLatin1(c.desktop)});
        EXPECT_FALSE(card.recordsKeys());
        EXPECT_FALSE(card.desktopBinds());
        for (const QString& mention : c.mentions)
            EXPECT_TRUE(card.bindingHelp().contains(mention)) << mention.toStdString() << " in "
                                                              << card.bindingHelp().toStdString();
        EXPECT_TRUE(card.explainer().isEmpty());
        EXPECT_TRUE(card.advisories().isEmpty());
        card.changeShortcuts();  // nothing to ask
    }
}

TEST(CommandBoundShortcutsCard, AnX11SessionRecordsKeysAsBefore)
{
    AppState state;
    // With no DesktopShortcutBinding the card records keys, and its explainer comes straight from
    // the stored config.
    HotkeySettingsViewModel card(state, {});
    EXPECT_TRUE(card.recordsKeys());
    EXPECT_FALSE(card.desktopBinds());
    EXPECT_TRUE(card.bindingHelp().isEmpty());
    EXPECT_EQ(card.explainer(), state.hotkeyConfig().explainer());
}

}  // namespace

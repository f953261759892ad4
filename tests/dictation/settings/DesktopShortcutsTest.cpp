// The desktop shortcuts a dictation shortcut may not take: the fixed ones,
// and the ones a user can switch off in GNOME (read through GSettings over
// its keyfile back end in the private HOME) or in KDE's shortcut file.
#include "dictation/DesktopShortcuts.h"
#include "platform/desktop/ShortcutPreferences.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using M = HotkeyModifierKey;

HotkeyBinding chord(HotkeyModifierSet modifiers, std::uint16_t key) { return {modifiers, HotkeyKey{key}}; }

constexpr std::uint16_t tab = 48, space = 49, l = 37, left = 123, f4 = 118, backspace = 51;

// Settings as a desktop would hold them; a setting not listed is absent.
class ScriptedPreferences : public ShortcutPreferences {
public:
    std::optional<QStringList> gnomeBinding(const QString& schema, const QString& key) const override
    {
        const QString id = schema + "/" + key;
        return gnome.contains(id) ? std::optional(gnome.value(id)) : std::nullopt;
    }
    std::optional<QStringList> kdeBinding(const QString& component, const QString& action) const override
    {
        const QString id = component + "/" + action;
        return kde.contains(id) ? std::optional(kde.value(id)) : std::nullopt;
    }
    QMap<QString, QStringList> gnome;
    QMap<QString, QStringList> kde;
};

// GSettings reads and writes a keyfile in the private HOME.
void writeGnomeKeyfile(const QString& body)
{
    const QString folder = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("glib-2.0/settings");
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath("keyfile"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(body.toUtf8());
}

class DesktopShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("GSETTINGS_BACKEND", "keyfile"); }
};

TEST_F(DesktopShortcutsTest, ParsesGnomeAndKdeAcceleratorsThroughTheKeyCodeTable)
{
    struct Case {
        const char* text;
        std::optional<HotkeyBinding> binding;
    };
    const Case cases[] = {
        {"<Super>Tab", chord({M::command}, tab)},
        {"<Shift><Super>Tab", chord({M::command, M::shift}, tab)},
        {"<Primary><Alt>Left", chord({M::control, M::option}, left)},
        {"<Control><Alt>l", chord({M::control, M::option}, l)},
        {"<Alt>space", chord({M::option}, space)},
        {"<Alt>F4", chord({M::option}, f4)},
        {"Meta+Tab", chord({M::command}, tab)},
        {"Alt+Shift+Backtab", chord({M::option, M::shift}, tab)},
        {"Ctrl+Alt+Backspace", chord({M::control, M::option}, backspace)},
        {"Meta+L", chord({M::command}, l)},
        {"XF86Keyboard", std::nullopt},
        {"<Hyper>Tab", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopShortcuts::parseAccelerator(c.text), c.binding) << c.text;
}

TEST_F(DesktopShortcutsTest, SuperTabIsFreeOnlyOnceGnomeNoLongerHoldsItAndOnlyAfterARestart)
{
    // The installed schema's defaults hold Super+Tab.
    writeGnomeKeyfile("");
    EXPECT_EQ(DesktopShortcuts::conflict(chord({M::command}, tab)), "Switch applications");

    writeGnomeKeyfile("[org/gnome/desktop/wm/keybindings]\nswitch-applications=@as []\n");
    // The settings back end notices the file on its own; a new launch reads it.
    const LiveShortcutPreferences relaunch;
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        return relaunch.gnomeBinding("org.gnome.desktop.wm.keybindings", "switch-applications") == QStringList();
    }));
    EXPECT_EQ(DesktopShortcuts::conflict(chord({M::command}, tab), &relaunch), std::nullopt);
    EXPECT_EQ(DesktopShortcuts::conflict(chord({M::option}, tab), &relaunch), std::nullopt);
    // This process read the preferences once and keeps its answer until then.
    EXPECT_EQ(DesktopShortcuts::conflict(chord({M::command}, tab)), "Switch applications");
    // Rebinding elsewhere frees the old chord and keeps the row for the new one.
    writeGnomeKeyfile("[org/gnome/desktop/wm/keybindings]\nswitch-applications=['<Alt>Tab']\n");
    const LiveShortcutPreferences again;
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        return again.gnomeBinding("org.gnome.desktop.wm.keybindings", "switch-applications") == QStringList{"<Alt>Tab"};
    }));
    EXPECT_EQ(DesktopShortcuts::conflict(chord({M::command}, tab), &again), std::nullopt);
    EXPECT_EQ(DesktopShortcuts::conflict(chord({M::option}, tab), &again), "Switch applications");
}

TEST_F(DesktopShortcutsTest, MissingSchemasAndFilesLeaveEveryRowInForce)
{
    const LiveShortcutPreferences live;
    EXPECT_EQ(live.gnomeBinding("org.example.not.installed", "anything"), std::nullopt);
    EXPECT_EQ(live.gnomeBinding("org.gnome.desktop.wm.keybindings", "no-such-key"), std::nullopt);
    EXPECT_EQ(live.kdeBinding("kwin", "Walk Through Windows"), std::nullopt);
    const ScriptedPreferences nothing;
    EXPECT_EQ(DesktopShortcuts::conflict(chord({M::command}, l), &nothing), "Lock screen");
    EXPECT_EQ(DesktopShortcuts::conflict(chord({M::command}, tab), &nothing), "Switch applications");
}

TEST_F(DesktopShortcutsTest, FixedRowsStayAndModifierOnlyShortcutsNeverConflict)
{
    ScriptedPreferences everythingOff;
    everythingOff.gnome.insert("org.gnome.settings-daemon.plugins.media-keys/logout", {});
    everythingOff.kde.insert("ksmserver/Log Out", {});
    EXPECT_EQ(DesktopShortcuts::conflict(chord({M::control, M::option}, backspace), &everythingOff), "Log out");
    EXPECT_EQ(DesktopShortcuts::conflict(chord({M::control, M::option}, 117), &everythingOff), std::nullopt);
    EXPECT_EQ(DesktopShortcuts::conflict(HotkeyBinding{{M::option, M::shift}, std::nullopt}), std::nullopt);
    // An exact match only: one modifier more or fewer is free.
    EXPECT_EQ(DesktopShortcuts::conflict(chord({M::command, M::shift}, l), &everythingOff), std::nullopt);
}

TEST_F(DesktopShortcutsTest, KdeHoldsAChordWhileItsActiveFieldHasIt)
{
    const QString file = QStringLiteral("[kwin]\n"
                                        "Walk Through Windows=Meta+Tab\tAlt+Tab,Alt+Tab,Walk Through Windows\n"
                                        "Window Close=none,Alt+F4,Close Window\n"
                                        "[ksmserver]\n"
                                        "Lock Session=Meta+L\tScreensaver,Meta+L\tScreensaver,Lock Session\n");
    EXPECT_EQ(LiveShortcutPreferences::kdeBindingIn(file, "kwin", "Walk Through Windows"),
              (QStringList{"Meta+Tab", "Alt+Tab"}));
    EXPECT_EQ(LiveShortcutPreferences::kdeBindingIn(file, "kwin", "Window Close"), QStringList());
    EXPECT_EQ(LiveShortcutPreferences::kdeBindingIn(file, "ksmserver", "Walk Through Windows"), std::nullopt);

    ScriptedPreferences kde;
    kde.kde.insert("kwin/Window Close", {});
    kde.kde.insert("ksmserver/Lock Session", {"Meta+L"});
    EXPECT_EQ(DesktopShortcuts::conflict(chord({M::option}, f4), &kde), std::nullopt);
    EXPECT_EQ(DesktopShortcuts::conflict(chord({M::command}, l), &kde), "Lock screen");
    // Either desktop holding the chord keeps it reserved.
    kde.gnome.insert("org.gnome.desktop.wm.keybindings/close", {"<Alt>F4"});
    EXPECT_EQ(DesktopShortcuts::conflict(chord({M::option}, f4), &kde), "Close window");

    // The live reader finds the user's file.
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    QFile rc(QDir(folder).filePath("kglobalshortcutsrc"));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write(file.toUtf8());
    rc.close();
    EXPECT_EQ(LiveShortcutPreferences().kdeBinding("kwin", "Window Close"), QStringList());
}

}  // namespace

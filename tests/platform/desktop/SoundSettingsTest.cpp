// Which program opens the sound settings of each desktop, given what is installed.
#include "platform/desktop/SoundSettings.h"

#include <QSet>

#include <gtest/gtest.h>

TEST(SoundSettings, EachDesktopOpensItsOwnAndTheMixerOnlyWhenInstalled)
{
    struct Case {
        const char* desktop;
        QSet<QString> installed;
        std::optional<QStringList> expected;
    };
    const QSet<QString> everything{"gnome-control-center", "systemsettings5", "cinnamon-settings", "mate-volume-control",
                                   "pavucontrol-qt", "pavucontrol"};
    const Case cases[] = {
        {"ubuntu:GNOME", everything, QStringList{"/bin/gnome-control-center", "sound"}},
        {"KDE", everything, QStringList{"/bin/systemsettings5", "kcm_pulseaudio"}},
        {"KDE", {"systemsettings", "systemsettings5"}, QStringList{"/bin/systemsettings", "kcm_pulseaudio"}},
        {"X-Cinnamon", everything, QStringList{"/bin/cinnamon-settings", "sound"}},
        {"MATE", everything, QStringList{"/bin/mate-volume-control"}},
        {"LXQt", everything, QStringList{"/bin/pavucontrol-qt"}},
        // A desktop of its own, or one whose settings are not installed: the mixer.
        {"XFCE", everything, QStringList{"/bin/pavucontrol"}},
        {"GNOME", {"pavucontrol"}, QStringList{"/bin/pavucontrol"}},
        {"", {"pavucontrol"}, QStringList{"/bin/pavucontrol"}},
        // Nothing to open: the alerts offer no button.
        {"XFCE", {}, std::nullopt},
        {"GNOME", {"pavucontrol-qt"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        const auto found = SoundSettings::command(QString::fromLatin1(c.desktop), [&c](const QString& program) {
            return c.installed.contains(program) ? QStringLiteral("/bin/") + program : QString();
        });
        EXPECT_EQ(found, c.expected);
    }
}

/*
 * Picks the program that opens the running desktop's sound settings by walking an ordered
 * candidate table. Each candidate is filtered by the session's desktop names and by whether its
 * program is installed. The no-argument forms take those two inputs from XDG_CURRENT_DESKTOP and
 * PATH, and open() starts the result detached.
 */
#include "platform/desktop/SoundSettings.h"

#include <QProcess>
#include <QStandardPaths>

namespace SoundSettings {

std::optional<QStringList> command(const QString& currentDesktop,
                                   const std::function<QString(const QString& program)>& findExecutable)
{
    struct Candidate {
        const char* desktop;  // empty: any desktop
        QStringList command;
    };
    // Order decides the result: KDE tries systemsettings before systemsettings5, and the
    // desktop-less pavucontrol row comes last, so it is used only when no desktop-specific program
    // was found.
    const Candidate candidates[] = {
        {"GNOME", {QStringLiteral("gnome-control-center"), QStringLiteral("sound")}},
        {"Unity", {QStringLiteral("gnome-control-center"), QStringLiteral("sound")}},
        {"KDE", {QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio")}},
        {"KDE", {QStringLiteral("systemsettings5"), QStringLiteral("kcm_pulseaudio")}},
        {"X-Cinnamon", {QStringLiteral("cinnamon-settings"), QStringLiteral("sound")}},
        {"MATE", {QStringLiteral("mate-volume-control")}},
        {"LXQt", {QStringLiteral("pavucontrol-qt")}},
        {"", {QStringLiteral("pavucontrol")}},
    };
    // The variable may hold several names: "ubuntu:GNOME" splits to {ubuntu, GNOME} and matches
    // the GNOME row, with case ignored.
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const Candidate& candidate : candidates) {
        const QString desktop = QString::fromLatin1(candidate.desktop);
        if (!desktop.isEmpty() && !desktops.contains(desktop, Qt::CaseInsensitive))
            continue;
        const QString program = findExecutable(candidate.command.first());
        if (program.isEmpty())
            continue;
        QStringList found = candidate.command;
        // The bare program name is replaced by the path that findExecutable returned; the
        // remaining arguments are kept as they are.
        found.first() = program;
        return found;
    }
    return std::nullopt;
}

std::optional<QStringList> command()
{
    return command(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                   [](const QString& program) { return QStandardPaths::findExecutable(program); });
}

bool available() { return command().has_value(); }

bool open()
{
    const std::optional<QStringList> found = command();
    return found && QProcess::startDetached(found->first(), found->mid(1));
}

}  // namespace SoundSettings

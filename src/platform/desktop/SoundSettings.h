#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The running desktop's sound settings, where a microphone or an output is
// chosen: GNOME, KDE Plasma, Cinnamon, MATE and LXQt each open their own;
// elsewhere the PulseAudio mixer, when it is installed.
namespace SoundSettings {

// The program and its arguments for a desktop named as XDG_CURRENT_DESKTOP
// names it ("ubuntu:GNOME"), given where a program is found (empty: not
// installed); none when nothing that opens sound settings is installed.
std::optional<QStringList> command(const QString& currentDesktop,
                                   const std::function<QString(const QString& program)>& findExecutable);

// This session's command, found on PATH.
std::optional<QStringList> command();
bool available();
// Starts it, detached; false when there is none or it did not start.
bool open();

}  // namespace SoundSettings

#pragma once

// Which file dialogs the app shows: the desktop's own, through the
// xdg file-chooser portal, where the session offers one; otherwise Qt Quick's
// dialogs, which need nothing from the desktop. Views only ask for a file.
namespace FileDialogChoice {

enum class Kind { portal, qtQuick };

// Decides once, before the application object exists (the platform theme is
// read while it starts). A platform theme the user named is kept; its own
// dialogs are used where it has them.
Kind apply();

// Whether the session bus answers for a file-chooser portal.
bool sessionHasFileChooserPortal();

}  // namespace FileDialogChoice

#pragma once

// The count on the app's launcher icon, through the desktop's
// com.canonical.Unity.LauncherEntry "Update" signal (docks and panels that
// understand it show it; others ignore it). 0 hides the count.
namespace LauncherBadge {

void set(int count);

}  // namespace LauncherBadge

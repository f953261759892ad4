#pragma once

// Turns SIGTERM and SIGINT into an orderly quit of the Qt application, so the
// usual quit path runs (pending saves are written) instead of the process
// dying where it stands. Call once, after the application object exists.
namespace QuitSignals {

void install();

}  // namespace QuitSignals

#pragma once

#include "textproc/FormattingService.h"

class AppState;

// The dictation formatting stage as the running app has it from the main
// window's first showing on: its attempts are reported as usage events, and it
// runs only while the state's auto-format setting is on (never once the state
// is gone). No formatting back end ships, so it has no provider.
FormattingService::Options startupFormattingOptions(AppState& state);
// Puts a service built from those options in place of the shared one.
void replaceSharedFormattingService(AppState& state);
// Lets the shared service's provider warm up (auto-format was switched on).
void prewarmSharedFormattingService();

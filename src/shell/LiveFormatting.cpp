/*
 * Builds the shared dictation formatting service from the central state, swaps it in and warms it.
 */
#include "shell/LiveFormatting.h"

#include "app/AppState.h"
#include "support/TelemetryFormattingSink.h"

#include <QPointer>

FormattingService::Options startupFormattingOptions(AppState& state)
{
    FormattingService::Options options;
    options.telemetry = std::make_shared<TelemetryFormattingSink>();
    // The QPointer reads null once the state is destroyed, so any later check answers false
    // instead of touching a deleted object.
    options.isEnabled = [weakState = QPointer<AppState>(&state)] { return weakState && weakState->isAutoFormatEnabled(); };
    return options;
}

void replaceSharedFormattingService(AppState& state)
{
    FormattingService::setShared(std::make_unique<FormattingService>(startupFormattingOptions(state)));
}

void prewarmSharedFormattingService() { FormattingService::shared().prewarm(); }

#include "support/ReviewPrompt.h"

#include "app/AppState.h"
#include "support/TelemetryService.h"

#include <QDateTime>

namespace ReviewPrompt {

void submit(AppState& state, int rating, const std::optional<QString>& comment)
{
    state.setLastReviewSubmittedDate(QDateTime::currentDateTimeUtc());
    state.setReviewCardDismissed(true);
    TelemetryService::reviewSubmitted(rating, comment);
}

void cancel(AppState& state)
{
    state.setLastReviewPromptDate(QDateTime::currentDateTimeUtc());
    TelemetryService::reviewDismissed();
    state.setShowReviewPrompt(false);
}

void close(AppState& state) { state.setShowReviewPrompt(false); }

void sheetDismissed(AppState& state)
{
    // A sheet closed with Escape or a click beside it lowers its flag too, so
    // the next request presents it again.
    state.setShowReviewPrompt(false);
    state.setLastReviewPromptDate(QDateTime::currentDateTimeUtc());
}

void dismissCard(AppState& state)
{
    state.setLastReviewPromptDate(QDateTime::currentDateTimeUtc());
    state.setReviewCardDismissed(true);
    TelemetryService::reviewDismissed();
}

}  // namespace ReviewPrompt

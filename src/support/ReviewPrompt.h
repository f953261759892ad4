#pragma once

#include <QString>

#include <optional>

class AppState;

// What the main window and the home card record around the review prompt;
// the prompt itself only collects the answer.
namespace ReviewPrompt {

inline constexpr int maxCommentLength = 500;

// "Submit": the dates and the card, then the event. The sheet stays open.
void submit(AppState& state, int rating, const std::optional<QString>& comment);
// "Not Now".
void cancel(AppState& state);
// The thank-you was shown long enough.
void close(AppState& state);
// The sheet went away, for any reason: its flag is lowered and dated.
void sheetDismissed(AppState& state);
// The home card's close button.
void dismissCard(AppState& state);

}  // namespace ReviewPrompt

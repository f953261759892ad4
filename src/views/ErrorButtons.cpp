/*
 * Turns a UserFacingError's primary and secondary fix actions into ordered button lists for a
 * banner, a panel and a modal alert. All three pass each action through the shared filter `shown`,
 * which drops an absent action and drops a retry action when the caller has no retry to run. They
 * differ in order and in the extra button they may append: the panel adds a "Try Again" in place
 * of a missing secondary action, and the alert always ends with "Cancel". The alert's title and
 * message fall back to fixed texts without an error.
 */
#include "views/ErrorButtons.h"

namespace ErrorButtons {
namespace {

// A retry button without a retry to call would do nothing, so it is left out.
bool shown(const std::optional<FixAction>& action, bool hasRetry)
{
    // For example, a retry action with hasRetry false is hidden, while an openURL action with
    // hasRetry false is shown.
    return action && (action->kind() != FixAction::Kind::retry || hasRetry);
}

// The button keeps its action so the view can run it; cancel stays false.
Button buttonFor(const FixAction& action, Style style) { return {label(action), style, action}; }

}  // namespace

QString label(const FixAction& action)
{
    switch (action.kind()) {
    case FixAction::Kind::openAISettings: return QStringLiteral("Open Settings");
    case FixAction::Kind::openSpeechSettings: return QStringLiteral("Open Speech Settings");
    case FixAction::Kind::retry: return QStringLiteral("Try Again");
    case FixAction::Kind::chooseModel: return QStringLiteral("Change Model");
    case FixAction::Kind::openURL: return QStringLiteral("Open Provider");
    case FixAction::Kind::openSoundSettings: return QStringLiteral("Open Sound Settings");
    }
    // Reached only if kind() holds a value none of the cases names; the label is then empty.
    return {};
}

QList<Button> banner(const UserFacingError& error, bool hasRetry)
{
    QList<Button> buttons;
    // Secondary goes in first so the primary ends up at the trailing end.
    if (shown(error.secondaryAction, hasRetry))
        buttons.append(buttonFor(*error.secondaryAction, Style::secondary));
    if (shown(error.action, hasRetry))
        buttons.append(buttonFor(*error.action, Style::primary));
    return buttons;
}

QList<Button> panel(const UserFacingError& error, bool hasRetry)
{
    QList<Button> buttons;
    if (shown(error.action, hasRetry))
        buttons.append(buttonFor(*error.action, Style::primary));
    // An existing secondary action takes the second place even when the filter hides it, and no
    // extra "Try Again" is added.
    if (error.secondaryAction) {
        if (shown(error.secondaryAction, hasRetry))
            buttons.append(buttonFor(*error.secondaryAction, Style::secondary));
    } else if (hasRetry && error.action && error.action->kind() != FixAction::Kind::retry) {
        buttons.append({QStringLiteral("Try Again"), Style::secondary, std::nullopt});
    }
    return buttons;
}

QList<Button> alert(const std::optional<UserFacingError>& error, bool hasRetry)
{
    QList<Button> buttons;
    if (error && shown(error->secondaryAction, hasRetry))
        buttons.append(buttonFor(*error->secondaryAction, Style::secondary));
    if (error && shown(error->action, hasRetry))
        buttons.append(buttonFor(*error->action, Style::primary));
    // "Cancel" comes last in every case, flagged as cancel and without an action.
    buttons.append({QStringLiteral("Cancel"), Style::secondary, std::nullopt, true});
    return buttons;
}

QString alertTitle(const std::optional<UserFacingError>& error)
{
    return error ? error->title : QStringLiteral("Action couldn't be completed");
}

QString alertMessage(const std::optional<UserFacingError>& error)
{
    return error ? error->message : QStringLiteral("Try again, or check Settings.");
}

}  // namespace ErrorButtons

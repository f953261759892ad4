#pragma once

#include "app/UserFacingError.h"

#include <QList>
#include <QString>

#include <optional>

// Which buttons an error presentation shows, in which order and look.
namespace ErrorButtons {

enum class Style { primary, secondary };

struct Button {
    QString label;
    Style style;
    // The action it performs; none for the panel's extra "Try Again", which
    // calls the retry directly, and for the alert's "Cancel".
    std::optional<FixAction> action;
    bool cancel = false;

    bool operator==(const Button&) const = default;
};

QString label(const FixAction& action);

// The strip inside a screen: secondary first, primary at the trailing end.
QList<Button> banner(const UserFacingError& error, bool hasRetry);
// The full-area block: primary, then secondary, or an outlined "Try Again".
QList<Button> panel(const UserFacingError& error, bool hasRetry);
// The modal alert: secondary, primary, "Cancel"; without an error only
// "Cancel". Like the others it offers "Try Again" only with a retry to call:
// a retry button that merely closed the alert would pretend to try again.
QList<Button> alert(const std::optional<UserFacingError>& error, bool hasRetry);

// The alert's texts, with their fallbacks when there is no error.
QString alertTitle(const std::optional<UserFacingError>& error);
QString alertMessage(const std::optional<UserFacingError>& error);

}  // namespace ErrorButtons

/*
 * Decides from an accessibility focus snapshot whether the focused element takes text, and logs
 * which weaker signal decided when one did. The anonymous helpers match the role against a fixed
 * list and give "nil" for an empty role in log lines. detectTextInput first turns a failed or
 * empty query into detectionFailed. It then tries, in turn, a text role or caret, the editable
 * flags, and a character count, and returns noTextField only when a found element shows none of
 * them.
 */
#include "overlay/TextFieldDetection.h"

#include "base/WendleLog.h"

#include <QStringList>

namespace {

// A combo box counts only with its editable state set: role "combo box" with editableState false
// returns false here.
bool isTextRole(const AccessibleFocus& focus)
{
    static const QStringList textRoles{
        QStringLiteral("entry"),    QStringLiteral("text"),          QStringLiteral("password text"),
        QStringLiteral("terminal"), QStringLiteral("document text"),
    };
    if (textRoles.contains(focus.role))
        return true;
    return focus.role == QLatin1String("combo box") && focus.editableState;
}

QString roleText(const AccessibleFocus& focus)
{
    return focus.role.isEmpty() ? QStringLiteral("nil") : focus.role;
}

}  // namespace

TextDelivery::Result detectTextInput(const AccessibleFocus& focus)
{
    // Only a failed query is logged, with its error text; nothing focused returns detectionFailed
    // silently.
    switch (focus.query) {
    case AccessibleFocus::Query::failed:
        WendleLog::log(QStringLiteral("TextInjector — accessibility focus query failed (") + focus.error
                       + QLatin1Char(')'));
        return TextDelivery::Result::detectionFailed;
    case AccessibleFocus::Query::nothingFocused:
        return TextDelivery::Result::detectionFailed;
    case AccessibleFocus::Query::found:
        break;
    }
    // A text role or caret returns without a log line; only the later, weaker signals below log
    // which one decided.
    if (isTextRole(focus) || focus.hasCaret)
        return TextDelivery::Result::textFieldFound;
    if (focus.editableText || focus.editableState) {
        WendleLog::log(QStringLiteral("TextInjector — detected text input via editable text (role=") + roleText(focus)
                       + QLatin1Char(')'));
        return TextDelivery::Result::textFieldFound;
    }
    if (focus.hasCharacterCount) {
        WendleLog::log(QStringLiteral("TextInjector — detected text input via character count (role=")
                       + roleText(focus) + QLatin1Char(')'));
        return TextDelivery::Result::textFieldFound;
    }
    WendleLog::log(QStringLiteral("TextInjector — no text input detected (role=") + roleText(focus) + QLatin1Char(')'));
    return TextDelivery::Result::noTextField;
}

#pragma once

#include <QString>

// The line a view shows in place of a form whose answer this build has
// nowhere to send: the feedback page's and the review prompt's, worded alike.
namespace NotOfferedText {

// `sending` names what goes out: "feedback", "ratings".
inline QString forSending(const QString& sending)
{
    return QStringLiteral("This build of Wendle doesn't offer sending %1.").arg(sending);
}

}  // namespace NotOfferedText

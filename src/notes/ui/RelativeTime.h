#pragma once

#include <QDateTime>
#include <QString>

// How long ago a moment was, in the short English style of the note list:
// "now", "5 min. ago", "3 hr. ago", "2 days ago", "3 wk. ago", "4 mo. ago",
// "2 yr. ago". A moment in the future reads "now".
QString shortRelativeTime(const QDateTime& moment, const QDateTime& now);

#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// How long ago a moment was, in the locale's short style; in English "now",
// "5 min. ago", "3 hr. ago", "2 days ago", "3 wk. ago", "4 mo. ago",
// "2 yr. ago". A moment in the future reads as now.
QString shortRelativeTime(const QDateTime& moment, const QDateTime& now, const QLocale& locale = QLocale());

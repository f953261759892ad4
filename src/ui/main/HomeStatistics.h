#pragma once

#include "base/records/TranscriptionEntry.h"
#include "models/records/ModelSetupState.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class AppState;

// The home page's texts, as pure functions of the values they show.
namespace HomeStatistics {

// 999 → "999", 1,000 → "1.0K", 2,500,000 → "2.5M".
QString formattedWords(qint64 words);
// Typing counted at 40 words a minute: "0m", "59m", "1h", "2h 5m".
QString formattedTimeSaved(qint64 words);
// "Good morning" before 12:00, "Good afternoon" until 17:59, then "Good evening".
QString greeting(int hour);
// "just now", "5m ago", "3h ago", "2d ago" (days of 86,400 s; the future is "just now").
QString relativeTime(const QDateTime& date, const QDateTime& now);

// Dictations whose time falls on the calendar day of `now`.
int todayCount(const QList<TranscriptionEntry>& history, const QDateTime& now);
// "1 session", "3 sessions"; nothing for 0.
std::optional<QString> sessionsDetail(int count);
// "120 wpm avg"; nothing below 1.
std::optional<QString> wpmDetail(int averageWpm);

// The warning that the selected language has no usable model.
struct LanguageWarning {
    QString message;
    QString actionTitle;
    bool operator==(const LanguageWarning&) const = default;
};
std::optional<LanguageWarning> languageWarning(const AppState& state);

// The shortcut texts of the hero card and the empty states: the app's own
// binding, or where the desktop binds the keys, what it reports of them.
QString pushToTalkBadge(const AppState& state);  // "Alt+Shift (hold)"
QString handsFreeBadge(const AppState& state);   // "Not set" when none
QString pushToTalkKeys(const AppState& state);   // "Alt+Shift", or "your dictation key"

}  // namespace HomeStatistics

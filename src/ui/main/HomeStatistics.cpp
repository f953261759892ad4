/*
 * Turns app state and history into the home page's short texts and figures. Most are pure
 * functions of their arguments; the language warning and the key texts read AppState. The key
 * texts prefer the desktop's shortcut keys whenever AppState reports them, and otherwise use the
 * app's own hotkey config.
 */
#include "ui/main/HomeStatistics.h"

#include "app/AppState.h"
#include "base/records/LanguageCatalog.h"
#include "models/records/ModelCatalog.h"

#include <algorithm>

namespace HomeStatistics {

QString formattedWords(qint64 words)
{
    if (words < 1000)
        return QString::number(words);
    if (words < 1000000)
        return QString::asprintf("%.1fK", double(words) / 1000.0);
    return QString::asprintf("%.1fM", double(words) / 1000000.0);
}

QString formattedTimeSaved(qint64 words)
{
    // Forty words a minute, truncated: 2500 words give 62 minutes, "1h 2m"; 2400 give 60, "1h"; 39
    // give "0m".
    const qint64 minutes = qint64(double(words) / 40.0);
    if (minutes < 60)
        return QString::number(minutes) + QLatin1Char('m');
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QString::number(hours) + QLatin1Char('h');
    return QStringLiteral("%1h %2m").arg(hours).arg(rest);
}

QString greeting(int hour)
{
    if (hour < 12)
        return QStringLiteral("Good morning");
    if (hour < 18)
        return QStringLiteral("Good afternoon");
    return QStringLiteral("Good evening");
}

QString relativeTime(const QDateTime& date, const QDateTime& now)
{
    // Positive for a past date; a future date yields a negative count and therefore "just now".
    const qint64 seconds = date.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("just now");
    // Whole units, truncated: 3599 s reads "59m ago", 7200 s "2h ago", 86400 s "1d ago".
    if (seconds <= 3599)
        return QString::number(seconds / 60) + QStringLiteral("m ago");
    if (seconds <= 86399)
        return QString::number(seconds / 3600) + QStringLiteral("h ago");
    return QString::number(seconds / 86400) + QStringLiteral("d ago");
}

int todayCount(const QList<TranscriptionEntry>& history, const QDateTime& now)
{
    const QDate today = now.toLocalTime().date();
    // Every entry: a clock or time-zone change can leave the history out of
    // time order.
    return int(std::count_if(history.cbegin(), history.cend(), [&today](const TranscriptionEntry& entry) {
        // Failed dictations are not counted as today's sessions.
        return !entry.isFailed() && entry.timestamp.toLocalTime().date() == today;
    }));
}

std::optional<QString> sessionsDetail(int count)
{
    // Zero or negative counts give no detail line, and likewise an average below 1 wpm below.
    if (count < 1)
        return std::nullopt;
    return QString::number(count) + (count == 1 ? QStringLiteral(" session") : QStringLiteral(" sessions"));
}

std::optional<QString> wpmDetail(int averageWpm)
{
    if (averageWpm < 1)
        return std::nullopt;
    return QString::number(averageWpm) + QStringLiteral(" wpm avg");
}

namespace {

// Maps a catalog language code to its recogniser code, the form ModelCatalog filters models by.
std::optional<QString> recogniserCode(const QString& code)
{
    const auto language = LanguageCatalog::language(code);
    return language ? std::optional<QString>(language->whisperCode) : std::nullopt;
}

}  // namespace

std::optional<LanguageWarning> languageWarning(const AppState& state)
{
    // No warning while model setup is not idle or a model is still loading.
    if (state.modelSetupState().kind() != ModelSetupState::Kind::idle || state.loadingModelId())
        return std::nullopt;
    const auto language = LanguageCatalog::language(state.selectedLanguage());
    if (!language)
        return std::nullopt;
    const QList<ModelInfo> supporting = ModelCatalog::models(language->code, recogniserCode);
    // The button offers the first supporting model in catalog order, or a generic title when none
    // supports the language.
    const QString downloadTitle = supporting.isEmpty() ? QStringLiteral("Download Model")
                                                       : QStringLiteral("Download ") + supporting.first().name;
    const bool downloaded = state.hasDownloadedModelSupportingLanguage(language->code);
    // A loaded model that lacks the language comes first: the button switches when a downloaded
    // model supports it, else downloads one; a loaded id missing from the catalog falls through to
    // the check below.
    if (state.loadedModelId() && !state.loadedModelSupportsLanguage(language->code)) {
        if (const auto loaded = ModelCatalog::model(*state.loadedModelId())) {
            return LanguageWarning{loaded->name + QStringLiteral(" doesn't support ") + language->name + QLatin1Char('.'),
                                   downloaded ? QStringLiteral("Switch Model") : downloadTitle};
        }
    }
    if (!downloaded)
        return LanguageWarning{QStringLiteral("No downloaded model supports ") + language->name + QLatin1Char('.'),
                               downloadTitle};
    return std::nullopt;
}

QString pushToTalkKeys(const AppState& state)
{
    if (const auto& desktop = state.desktopShortcutKeys())
        return desktop->pushToTalk.isEmpty() ? QStringLiteral("your dictation key") : desktop->pushToTalk;
    return state.hotkeyConfig().pushToTalk.symbols();
}

QString pushToTalkBadge(const AppState& state)
{
    const auto& desktop = state.desktopShortcutKeys();
    // As a badge, an unset desktop key points the user to the desktop rather than showing a hold
    // hint.
    if (desktop && desktop->pushToTalk.isEmpty())
        return QStringLiteral("Set in your desktop");
    return pushToTalkKeys(state) + QStringLiteral(" (hold)");
}

QString handsFreeBadge(const AppState& state)
{
    if (const auto& desktop = state.desktopShortcutKeys())
        return desktop->handsFree.isEmpty() ? QStringLiteral("Not set") : desktop->handsFree;
    const auto& binding = state.hotkeyConfig().handsFree;
    if (!binding)
        return QStringLiteral("Not set");
    return binding->symbols();
}

}  // namespace HomeStatistics

/*
 * Builds the history page's day groups and row texts. group walks the history from its newest end,
 * keys groups by their day label and appends each entry's index, so entries inside a group run
 * newest first. Groups are then ordered by their first entry's timestamp, latest first.
 */
#include "ui/main/HistoryGroups.h"

#include "ui/main/DateTexts.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace HistoryGroups {

QString dayLabel(const QDate& day, const QDate& today)
{
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return DateTexts::mediumDate(day);
}

QList<Group> group(const QList<TranscriptionEntry>& history, const QDate& today)
{
    QList<Group> groups;
    QHash<QString, qsizetype> byLabel;
    // Entries of one day usually stand together, so the last day's label is
    // remembered rather than formatted again for every entry.
    QDate lastDay;
    qsizetype lastGroup = -1;
    // Walking backwards over an oldest-first list makes entries.first() the latest added entry of
    // its day.
    for (int i = int(history.size()) - 1; i >= 0; --i) {
        const TranscriptionEntry& entry = history.at(i);
        const QDate day = entry.timestamp.toLocalTime().date();
        if (lastGroup < 0 || day != lastDay) {
            const QString label = dayLabel(day, today);
            // Keyed by label, so an entry whose day recurs after another day's entries rejoins its
            // earlier group instead of opening a new one.
            auto found = byLabel.constFind(label);
            if (found == byLabel.constEnd()) {
                found = byLabel.insert(label, groups.size());
                groups.append(Group{label, {}, entry.timestamp});
            }
            lastGroup = *found;
            lastDay = day;
        }
        groups[lastGroup].entries.append(i);
    }
    // stable_sort keeps groups with equal first timestamps in the order they were met.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.firstTimestamp > b.firstTimestamp; });
    return groups;
}

QString wordCountMetadata(const TranscriptionEntry& entry)
{
    // Counts only space-separated tokens, so "a  b" with two spaces still counts 2.
    const qsizetype words = entry.text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    const double seconds = entry.durationSeconds;
    const QString counted = entry.isFailed() ? QStringLiteral("Not transcribed")
                                             : QString::number(words) + QStringLiteral(" words");
    QString duration;
    if (seconds < 60) {
        // Example: 45 s gives "45s"; 125 s gives floor 2 minutes and fmod 5, hence "2m 5s".
        duration = QString::asprintf("%.0fs", seconds);
    } else {
        const double minutes = std::floor(seconds / 60);
        duration = QString::asprintf("%.0fm %.0fs", minutes, std::fmod(seconds, 60));
    }
    return counted + QStringLiteral(" \u00B7 ") + duration;
}

QString rowText(const TranscriptionEntry& entry)
{
    return entry.isFailed() ? QStringLiteral("Transcription failed: ") + entry.failure : entry.text;
}

}  // namespace HistoryGroups

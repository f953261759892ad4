#pragma once

#include "base/records/TranscriptionEntry.h"

#include <QDate>
#include <QList>
#include <QString>

// The history page's day groups and row texts.
namespace HistoryGroups {

// One day of the history: its label and the positions of its entries in the
// history list, most recently added first.
struct Group {
    QString label;
    QList<int> entries;
    QDateTime firstTimestamp;  // of entries.first()
};

// "Today", "Yesterday" or the medium date of the entry's local day.
QString dayLabel(const QDate& day, const QDate& today);
// The whole history (oldest first) in day groups, the latest group first.
QList<Group> group(const QList<TranscriptionEntry>& history, const QDate& today);
// "12 words · 1m 5s": words split at spaces only, the plural for every count;
// "Not transcribed · 14s" for a dictation whose recognition failed.
QString wordCountMetadata(const TranscriptionEntry& entry);
// What a row says of an entry: its text, or for a failed dictation the
// reason it has none.
QString rowText(const TranscriptionEntry& entry);

}  // namespace HistoryGroups

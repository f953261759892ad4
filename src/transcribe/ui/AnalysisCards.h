#pragma once

#include "transcribe/records/FileTranscriptionEntry.h"

#include <QVariantList>

// The summary tab's cards for an analysis, in their order, each only when its
// field holds something; topics, people, books, links, other media and quotes
// only for podcasts, action items for every other profile. A card is a map
// of "kind" (text, pills, people, books, links, quotes), "title", "icon" and
// either "text" or "items".
namespace AnalysisCards {

QVariantList cards(const MediaAnalysis& analysis, AnalysisProfile profile);

// Up to two initials from the first two space-separated words, upper-cased.
QString initials(const QString& name);

}  // namespace AnalysisCards

#pragma once

#include <QString>

// The instructions sent with every analysis request, one per profile, and
// the ones that fold several partial analyses into one.
namespace MediaAnalysisPrompts {

extern const QString general;
extern const QString podcast;
extern const QString generalConsolidation;
extern const QString podcastConsolidation;

}  // namespace MediaAnalysisPrompts

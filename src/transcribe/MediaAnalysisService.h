#pragma once

#include "cloud/LLMClient.h"
#include "transcribe/LLMConfig.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Asks a language model for a structured analysis of a transcript and reads
// whatever it answers into a MediaAnalysis. Stateless.
namespace MediaAnalysisService {

// Where the requests go and where their analytics events are sent.
struct Context {
    LLMContext llm = LLMContext::live();
    TranscriptionAnalytics analytics;
    // A re-analysis words its splitting log lines as its own.
    bool reanalysis = false;
};

inline constexpr qsizetype kMaxCharsPerRequest = 300000;

// The stand-in for an answer that cannot be read.
MediaAnalysis fallbackAnalysis();

// (system prompt, user prompt); both empty for the profile none.
std::pair<QString, QString> buildPromptParts(const QString& transcript, AnalysisProfile profile);

// One request for the whole transcript. Throws the language-model client's
// errors; a missing key for a cloud provider is LLMError carrying the
// missing-key error.
QCoro::Task<MediaAnalysis> analyze(QString transcript, AnalysisProfile profile, QString sourceType,
                                   TranscriptionPipeline::LLMConfig config, Context context);

// The transcript in pieces of at most maxChars characters, each analysed,
// merged, and consolidated by one more request. The first failure ends it.
QCoro::Task<MediaAnalysis> analyzeInChunks(QString fullText, AnalysisProfile profile, QString sourceType,
                                           TranscriptionPipeline::LLMConfig config, qsizetype maxChars,
                                           Context context);

// analyze() up to kMaxCharsPerRequest characters, analyzeInChunks() beyond.
QCoro::Task<MediaAnalysis> analyzeTranscript(QString transcript, AnalysisProfile profile, QString sourceType,
                                             TranscriptionPipeline::LLMConfig config, Context context);

// Never fails: an unreadable answer gives the fallback analysis.
MediaAnalysis parseAnalysisResponse(const QString& response, AnalysisProfile profile);
std::optional<MediaAnalysis> decodeOrFixAnalysis(const QString& json, AnalysisProfile profile);

std::optional<QStringList> flattenStringArray(const QJsonValue& value);
std::optional<QList<PersonMention>> parsePeople(const QJsonValue& value);
std::optional<QList<BookMention>> parseBooks(const QJsonValue& value);
std::optional<QList<LinkMention>> parseLinks(const QJsonValue& value);

MediaAnalysis mergeAnalyses(const QList<MediaAnalysis>& analyses);
QString formatMergedForPrompt(const MediaAnalysis& merged, AnalysisProfile profile);

}  // namespace MediaAnalysisService

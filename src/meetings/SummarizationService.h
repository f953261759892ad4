#pragma once

#include "app/LLMProvider.h"
#include "cloud/LLMClient.h"
#include "meetings/records/MeetingEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

// Turns a meeting transcript into a MeetingSummary through one of the
// language-model providers, and checks the local model server before work is
// handed to it. Stateless; every call runs on the caller's task.
namespace SummarizationService {

// Characters (grapheme clusters) one request may carry; longer transcripts
// are summarised piece by piece and consolidated.
qsizetype inputLimit(LLMProvider provider);

QCoro::Task<MeetingSummary> summarize(QString transcript, LLMProvider provider, QString model,
                                      std::optional<QString> apiKey, std::optional<QString> host,
                                      LLMContext context = LLMContext::live());

QString buildPrompt(const QString& transcript, LLMProvider provider, const QString& model);
bool isSmallModel(LLMProvider provider, const QString& model);

// Reads a model's answer tolerantly; throws a transient LLMError when no JSON
// object can be found in it.
MeetingSummary parseSummaryResponse(const QString& answer);
MeetingSummary mergeSummaries(const QList<MeetingSummary>& summaries);

// The settings card's "Test Connection": nothing on success, else the text
// to show. The local server passes when it lists its models (whichever they
// are); OpenAI when its models endpoint accepts the key; Anthropic and
// OpenRouter when a "Say OK" request gets any answer.
QCoro::Task<std::optional<QString>> testConnection(LLMProvider provider, std::optional<QString> apiKey, QString model,
                                                   std::optional<QString> host, LLMContext context = LLMContext::live());

namespace Errors {
inline const QString noAPIKey = QStringLiteral("No API key configured. Add one in Settings.");
inline const QString invalidAPIKey = QStringLiteral("Invalid API key");
}  // namespace Errors

}  // namespace SummarizationService

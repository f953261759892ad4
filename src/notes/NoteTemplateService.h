#pragma once

#include "app/LLMProvider.h"
#include "cloud/LLMClient.h"
#include "notes/records/NoteTemplate.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// Rewrites a note's text with a template through the provider chosen for
// summaries: one language-model request per call, no retries, no state.
namespace NoteTemplateService {

// The stored API key of a provider; none for Ollama and when nothing usable
// is stored. It may wait on the keyring: called on a worker only.
using KeyLookup = std::function<std::optional<QString>(LLMProvider)>;
// Whether a provider has a usable key, known without reading it.
using KeyPresence = std::function<bool(LLMProvider)>;
// The app's key presence; a presence not known yet counts as no key until
// the presence announces it.
bool hasStoredKey(LLMProvider provider);

// The trimmed answer. Throws NoteTemplateError for a blank note (nothing is
// sent) or an empty answer, and the client's LLMError otherwise; a cloud
// provider without a key throws the missing-key error before any request.
// The context's operation word is set to "transform".
QCoro::Task<QString> transform(QString text, NoteTemplate noteTemplate, LLMProvider provider, QString model,
                               std::optional<QString> apiKey, std::optional<QString> host,
                               LLMContext context = LLMContext::live());

// Whether the provider can be used at all: Ollama always, a cloud provider
// when a key is stored.
bool hasAPIKey(LLMProvider provider, const KeyPresence& hasKey = hasStoredKey);

}  // namespace NoteTemplateService

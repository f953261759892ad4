/*
 * Sends a note's text with a template's instructions to one language-model provider and returns
 * the trimmed answer. transform rejects blank text, runs the client's preflight, then ask picks
 * the route. Ollama gets one prompt holding the instructions and the delimited note, sent to the
 * given host or the default. OpenAI, Anthropic and every other provider need a key and receive the
 * instructions as a system message. hasAPIKey and hasStoredKey report whether a provider is usable
 * without reading its key.
 */
#include "notes/NoteTemplateService.h"

#include "app/ProviderCredentialStore.h"

namespace NoteTemplateService {
namespace {

QString ollamaPrompt(NoteTemplate noteTemplate, const QString& text)
{
    // The markers set the note text apart from the instructions within the single prompt.
    return NoteTemplates::systemPrompt(noteTemplate) + QStringLiteral("\n\n---BEGIN USER NOTE---\n") + text
           + QStringLiteral("\n---END USER NOTE---");
}

QCoro::Task<QString> ask(QString text, NoteTemplate noteTemplate, LLMProvider provider, QString model,
                         std::optional<QString> apiKey, std::optional<QString> host, LLMContext context)
{
    if (provider == LLMProvider::ollama) {
        const QString prompt = ollamaPrompt(noteTemplate, text);
        const QString server = host.value_or(LLMClient::defaultOllamaHost);
        QString answer = co_await LLMClient::callOllamaInternal(prompt, model, server, false, context);
        co_return answer;
    }
    // A cloud provider without a key throws here, before any request is sent.
    if (!apiKey)
        throw LLMError::userActionable(UserFacingError::missingAPIKey(provider));
    const std::optional<QString> system = NoteTemplates::systemPrompt(noteTemplate);
    const QString key = *apiKey;
    QString answer;
    if (provider == LLMProvider::openai)
        answer = co_await LLMClient::callOpenAI(text, model, key, system, context);
    else if (provider == LLMProvider::anthropic)
        answer = co_await LLMClient::callAnthropic(text, model, key, system, context);
    else
        answer = co_await LLMClient::callOpenRouter(text, model, key, system, context);
    co_return answer;
}

}  // namespace

bool hasStoredKey(LLMProvider provider)
{
    // A presence not known yet, an empty optional, counts as no key.
    return ProviderKeychain::keyPresence(provider).value_or(false);
}

QCoro::Task<QString> transform(QString text, NoteTemplate noteTemplate, LLMProvider provider, QString model,
                               std::optional<QString> apiKey, std::optional<QString> host, LLMContext context)
{
    if (text.trimmed().isEmpty())
        throw NoteTemplateError::emptyText();
    // The context is a by-value copy, so the caller's context keeps its own operation word.
    context.operation = QStringLiteral("transform");
    co_await LLMClient::preflightIfNeeded(provider, host, model, context);
    const QString answer = co_await ask(text, noteTemplate, provider, model, apiKey, host, context);
    // Trimming comes before the empty check, so a whitespace-only answer also fails.
    const QString trimmed = answer.trimmed();
    if (trimmed.isEmpty())
        throw NoteTemplateError::transformFailed(QStringLiteral("LLM returned empty response"));
    co_return trimmed;
}

bool hasAPIKey(LLMProvider provider, const KeyPresence& hasKey)
{
    if (provider == LLMProvider::ollama)
        return true;
    // An empty presence function counts as no key.
    return hasKey && hasKey(provider);
}

}  // namespace NoteTemplateService

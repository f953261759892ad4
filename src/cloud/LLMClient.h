#pragma once

#include "app/LLMError.h"
#include "app/LLMProvider.h"

#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

class CancellationToken;
class QNetworkAccessManager;

// The public API hosts of the language-model services.
struct LLMEndpoints {
    QUrl openAI{QStringLiteral("https://api.openai.com")};
    QUrl openRouter{QStringLiteral("https://openrouter.ai")};
    QUrl anthropic{QStringLiteral("https://api.anthropic.com")};

    static LLMEndpoints allAt(const QUrl& base);
};

// What one language-model call runs with. The live one talks to the public
// services with the time-outs each back-end needs.
struct LLMContext {
    LLMEndpoints endpoints;
    // Replaces every back-end's own time-out; for tests only.
    std::optional<std::chrono::milliseconds> requestTimeout;
    std::shared_ptr<CancellationToken> cancel;
    QPointer<QNetworkAccessManager> network;
    // The caller's word for its work, named in refusal and cut-off errors
    // ("Summary was declined", "Transform was cut off").
    QString operation = QStringLiteral("summary");

    static LLMContext live() { return {}; }
};

// An answer that is not the JSON it should be; passed to the caller as it is.
class LLMJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sends one prompt to a language model and returns its text. Never retries;
// failures are thrown as LLMError (what the user must fix, or a transient
// reason) or LLMJsonError.
namespace LLMClient {

QCoro::Task<QString> callOpenAI(QString prompt, QString model, QString apiKey, std::optional<QString> systemPrompt,
                                LLMContext context = LLMContext::live());
QCoro::Task<QString> callOpenRouter(QString prompt, QString model, QString apiKey,
                                    std::optional<QString> systemPrompt, LLMContext context = LLMContext::live());
QCoro::Task<QString> callAnthropic(QString prompt, QString model, QString apiKey, std::optional<QString> systemPrompt,
                                   LLMContext context = LLMContext::live());

// The reasoning models refuse a temperature.
bool openAISupportsTemperature(const QString& model);

// The contents of the first fenced block (a ```json fence preferred),
// trimmed; the text unchanged when it has no complete block.
QString stripCodeFences(const QString& text);

// The texts of a JSON list; a nested list becomes one entry of its texts
// joined by spaces. Anything else gives an empty list.
QStringList flattenStringArray(const std::optional<QJsonValue>& value);

// The user's Ollama server address with the path appended; throws the
// invalid-host error for anything but a plain http(s) address.
QUrl validateOllamaHost(const QString& host, const QString& path);

// The whole streamed answer of the user's Ollama server.
QCoro::Task<QString> callOllamaInternal(QString prompt, QString model, QString host, bool jsonFormat,
                                        LLMContext context = LLMContext::live());

// The address of an Ollama server on this machine at its usual port.
inline const QString defaultOllamaHost = QStringLiteral("http://localhost:11434");

// The names of the models installed on the local server, in its order.
// Unlike the generate call this gives up after the context's time-out (10 s
// by default): a server that accepts but never answers must not hang a job.
// Throws the invalid-host LLMError, a URLError when no whole HTTP answer
// came, or std::runtime_error for a body that is not JSON.
QCoro::Task<QStringList> fetchOllamaModels(QString host, LLMContext context = LLMContext::live());
// Passes when the list is empty or holds the model (a name without a tag
// stands for ":latest" on either side); throws the "model isn't installed"
// error otherwise.
void validateOllamaPreflight(const QString& model, const QStringList& availableModels);

// The one check every caller runs before language-model work: nothing for
// the cloud providers; for the local server a model must be chosen, and a
// server that cannot be reached or lacks the model throws the LLMError the
// user sees. Any other trouble is logged and left to the request itself.
QCoro::Task<> preflightIfNeeded(LLMProvider provider, std::optional<QString> host, QString model,
                                LLMContext context = LLMContext::live());

// One line of Ollama's stream: its piece of text and whether it is the last.
// Blank lines and lines that are not JSON objects give ("", false); a line
// carrying an error throws.
std::pair<QString, bool> parseOllamaStreamLine(const QByteArray& line);

}  // namespace LLMClient

/*
 * Sends one prompt to OpenAI, OpenRouter or Anthropic and returns the model's text. Each call
 * joins the context's endpoint with a fixed path using at(), builds a compact JSON body, and hands
 * it to performRequest, which returns only 2xx bodies and turns network failures and other
 * statuses into a classified LLMError. The body is then read by a provider-specific extractor that
 * maps refusals and length cut-offs to user-actionable errors and anything else without text to a
 * transient error. OpenAI and OpenRouter share callChatCompletions; Anthropic builds its own
 * request.
 */
#include "cloud/LLMClient.h"

#include "cloud/LLMTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace LLMClient {
namespace {

using namespace std::chrono_literals;

// Passed to jsonRequest as the per-request time-out for the chat-completion providers.
constexpr auto chatTimeout = 60s;
// Anthropic requests may ask for up to 16000 output tokens, and they get three times the chat
// time-out.
constexpr auto anthropicTimeout = 180s;

// Fills the caller's document as well, because a top-level array yields an empty object here;
// callers check document.isObject() to tell that apart from a real object.
QJsonObject parseObjectOrThrow(const QByteArray& body, QJsonDocument* document)
{
    QJsonParseError error{};
    *document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw LLMJsonError("The answer isn't valid JSON: " + error.errorString().toStdString());
    return document->object();
}

// Sends the request and returns the body of a 2xx answer; everything else
// becomes the classified LLMError.
QCoro::Task<QByteArray> performRequest(QNetworkRequest request, QByteArray body, LLMProvider provider, QString model,
                                       LLMContext context)
{
    // The reply object keeps ownership of the network reply; the raw pointer is only used to wait
    // for it to finish.
    LLMTransport::Reply reply = LLMTransport::post(request, body, context);
    QNetworkReply* const pending = reply.get();
    co_await LLMTransport::untilFinished(pending);
    const int status = LLMTransport::statusOf(*reply);
    // Checked before the status, so a connection that never produced an HTTP answer is classified
    // as a URL error rather than as status 0.
    if (LLMTransport::endedWithoutAnswer(*reply))
        throw LLMErrorClassifier::classify(LLMTransport::urlErrorOf(*reply, context), provider, std::nullopt);
    const QByteArray answer = reply->readAll();
    // Any 2xx counts as success; the body is returned unparsed.
    if (status >= 200 && status <= 299)
        co_return answer;
    LLMTransport::logHttpError(provider, status);
    throw LLMErrorClassifier::classify(provider, status, LLMTransport::strictUtf8(answer), model);
}

// Builds the chat message list with the optional system message placed first, followed by the user
// prompt.
QJsonArray chatMessages(const QString& prompt, const std::optional<QString>& systemPrompt)
{
    QJsonArray messages;
    if (systemPrompt)
        messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                    {QStringLiteral("content"), *systemPrompt}});
    messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}});
    return messages;
}

QString extractOpenAIContent(const QByteArray& body, const QString& model, LLMProvider provider,
                             const QString& operation)
{
    QJsonDocument document;
    const QJsonObject top = parseObjectOrThrow(body, &document);
    const QJsonValue error = top.value(QStringLiteral("error"));
    if (document.isObject() && error.isObject()) {
        // An error object inside a 200 answer is still an error.
        const QJsonValue code = error.toObject().value(QStringLiteral("code"));
        // A numeric code such as 429 is passed on as a status. A string code or a non-whole number
        // is passed as 0; for example, 429.5 gives toInteger() 0, which does not equal 429.5.
        const bool integral = code.isDouble() && code.toDouble() == double(code.toInteger());
        throw LLMErrorClassifier::classify(provider, integral ? int(code.toInteger()) : 0,
                                           LLMTransport::strictUtf8(body), model);
    }
    const QJsonValue choices = top.value(QStringLiteral("choices"));
    // Only the first choice is read; any further choices are ignored.
    if (document.isObject() && choices.isArray() && !choices.toArray().isEmpty()) {
        const QJsonObject choice = choices.toArray().first().toObject();
        const QJsonObject message = choice.value(QStringLiteral("message")).toObject();
        const QJsonValue content = message.value(QStringLiteral("content"));
        if (content.isString())
            return content.toString();
        // An answer without content that the model refused or ran out of
        // room for: retrying the same request cannot help.
        if (message.value(QStringLiteral("refusal")).isString())
            throw LLMError::userActionable(UserFacingError::llmRefused(operation, std::nullopt));
        // Reached only when content is not a string, so a truncated answer that still has text is
        // returned as it is.
        if (choice.value(QStringLiteral("finish_reason")).toString() == QLatin1String("length"))
            throw LLMError::userActionable(UserFacingError::llmOutputTruncated(operation));
    }
    // Covers a missing or empty choices array, a non-object document and a choice with no usable
    // content and no known reason.
    throw LLMError::transient(TransientReason::unknown, QStringLiteral("No content in OpenAI response"));
}

QString extractAnthropicContent(const QByteArray& body, const QString& operation)
{
    QJsonDocument document;
    const QJsonObject top = parseObjectOrThrow(body, &document);
    QString text;
    bool tookText = false;
    // Joins the text of every block of type text in order and skips other blocks. tookText lets a
    // single empty text block return "" instead of throwing.
    for (const QJsonValue& block : top.value(QStringLiteral("content")).toArray()) {
        const QJsonObject object = block.toObject();
        const QJsonValue piece = object.value(QStringLiteral("text"));
        if (object.value(QStringLiteral("type")).toString() == QLatin1String("text") && piece.isString()) {
            text += piece.toString();
            tookText = true;
        }
    }
    if (tookText)
        return text;

    const QJsonValue stop = top.value(QStringLiteral("stop_reason"));
    // A missing or non-string stop_reason is reported as unknown, which leads to the transient
    // error below.
    const QString stopReason = stop.isString() ? stop.toString() : QStringLiteral("unknown");
    if (stopReason == QLatin1String("refusal")) {
        // The category is optional; when it is not a string, the refusal error carries no
        // category.
        const QJsonValue category = top.value(QStringLiteral("stop_details")).toObject().value(QStringLiteral("category"));
        throw LLMError::userActionable(UserFacingError::llmRefused(
            operation, category.isString() ? std::optional(category.toString()) : std::nullopt));
    }
    if (stopReason == QLatin1String("max_tokens"))
        throw LLMError::userActionable(UserFacingError::llmOutputTruncated(operation));
    throw LLMError::transient(TransientReason::unknown,
                              QStringLiteral("No text in Anthropic response (stop_reason: ") + stopReason
                                  + QLatin1Char(')'));
}

QCoro::Task<QString> callChatCompletions(QUrl url, QString prompt, QString model, QString apiKey,
                                         std::optional<QString> systemPrompt, bool withTemperature,
                                         LLMProvider provider, LLMContext context)
{
    QNetworkRequest request = LLMTransport::jsonRequest(url, chatTimeout, context);
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    QJsonObject body{{QStringLiteral("model"), model}, {QStringLiteral("messages"), chatMessages(prompt, systemPrompt)}};
    // Leaving out the temperature lets the service use its own default for models that reject the
    // field.
    if (withTemperature)
        body.insert(QStringLiteral("temperature"), 0.3);
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QByteArray answer = co_await performRequest(request, json, provider, model, context);
    const QString operation = context.operation;
    co_return extractOpenAIContent(answer, model, provider, operation);
}

QUrl at(const QUrl& host, const QString& path)
{
    QUrl url = host;
    QString prefix = url.path();
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    url.setPath(prefix + path);
    return url;
}

}  // namespace

QCoro::Task<QString> callOpenAI(QString prompt, QString model, QString apiKey, std::optional<QString> systemPrompt,
                                LLMContext context)
{
    const QUrl url = at(context.endpoints.openAI, QStringLiteral("/v1/chat/completions"));
    // OpenAI decides per model, while OpenRouter always sends the temperature.
    const bool withTemperature = openAISupportsTemperature(model);
    co_return co_await callChatCompletions(url, prompt, model, apiKey, systemPrompt, withTemperature,
                                           LLMProvider::openai, context);
}

QCoro::Task<QString> callOpenRouter(QString prompt, QString model, QString apiKey,
                                    std::optional<QString> systemPrompt, LLMContext context)
{
    const QUrl url = at(context.endpoints.openRouter, QStringLiteral("/api/v1/chat/completions"));
    co_return co_await callChatCompletions(url, prompt, model, apiKey, systemPrompt, true, LLMProvider::openrouter,
                                           context);
}

QCoro::Task<QString> callAnthropic(QString prompt, QString model, QString apiKey, std::optional<QString> systemPrompt,
                                   LLMContext context)
{
    const QUrl url = at(context.endpoints.anthropic, QStringLiteral("/v1/messages"));
    QNetworkRequest request = LLMTransport::jsonRequest(url, anthropicTimeout, context);
    request.setRawHeader("x-api-key", apiKey.toUtf8());
    // A fixed API version is sent with every Anthropic request.
    request.setRawHeader("anthropic-version", "2023-06-01");
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("max_tokens"), 16000},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}}},
    };
    // Anthropic takes the system prompt as a top-level field, not as a message.
    if (systemPrompt)
        body.insert(QStringLiteral("system"), *systemPrompt);
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QByteArray answer = co_await performRequest(request, json, LLMProvider::anthropic, model, context);
    const QString operation = context.operation;
    co_return extractAnthropicContent(answer, operation);
}

// This is a prefix test, so gpt-5-mini and o3-pro return false, while gpt-4o returns true.
bool openAISupportsTemperature(const QString& model)
{
    static const char* const refusing[] = {"gpt-5", "gpt-6", "o1", "o3", "o4"};
    for (const char* prefix : refusing) {
        if (model.startsWith(QLatin1String(prefix)))
            return false;
    }
    return true;
}

}  // namespace LLMClient

LLMEndpoints LLMEndpoints::allAt(const QUrl& base)
{
    // Points all three providers at a single base URL; the order is OpenAI, OpenRouter, then
    // Anthropic.
    return {base, base, base};
}

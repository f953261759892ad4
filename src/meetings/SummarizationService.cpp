/*
 * Summarizes a meeting transcript with a language model and checks that a provider's connection
 * and key work. summarize counts the transcript in grapheme clusters against a per-provider limit.
 * A transcript within the limit goes out as one prompt. A longer one is split into chunks that are
 * summarized one after another, merged locally, and then consolidated by one more request. Every
 * answer goes through parseSummaryResponse, which accepts loosely formed JSON and throws only when
 * no JSON object can be read. testConnection turns every failure into the text to show rather than
 * letting it escape.
 */
#include "meetings/SummarizationService.h"

#include "app/LLMErrorClassifier.h"
#include "base/WendleLog.h"
#include "cloud/CancellationToken.h"
#include "cloud/CloudContext.h"
#include "cloud/LLMTransport.h"
#include "cloud/SignalLatch.h"
#include "meetings/SummaryPrompts.h"
#include "transcribe/TranscriptSplitting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace SummarizationService {
namespace {

using namespace std::chrono_literals;

// Used when a parsed answer has no string oneLiner and when there are no partial summaries to
// merge.
const QString placeholderOneLiner = QStringLiteral("Meeting summary");

qsizetype characterCount(const QString& text)
{
    // Counting grapheme clusters rather than QString::size() makes a base letter plus a combining
    // accent count as 1 instead of 2. An empty string counts as 0, because the first
    // toNextBoundary call already returns -1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString log(const QString& message)
{
    WendleLog::log(QStringLiteral("[SummarizationService] ") + message);
    // Returns the message unchanged so that a caller can log a text and reuse it in one
    // expression.
    return message;
}

// Strict: all five members with their types; other members are ignored.
std::optional<MeetingSummary> decodeStrict(const QJsonObject& object)
{
    const wendle::Decoded<MeetingSummary> decoded = MeetingSummary::fromJson(object);
    if (!decoded)
        return std::nullopt;
    return decoded.value();
}

// Returns nothing only when the text is not valid JSON or is not an object. Any JSON object yields
// a summary: members the strict decode rejects are rebuilt one by one.
std::optional<MeetingSummary> decodeOrFixSummary(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (std::optional<MeetingSummary> strict = decodeStrict(object))
        return strict;
    // A member that is absent is passed on as nullopt, so flattenStringArray can tell a missing
    // member from one that is present with an odd type.
    const auto member = [&object](const char* key) -> std::optional<QJsonValue> {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            return std::nullopt;
        return value;
    };
    MeetingSummary summary;
    const QJsonValue oneLiner = object.value(QStringLiteral("oneLiner"));
    // A oneLiner that is missing or not a string, for example {"oneLiner": 5}, becomes the
    // placeholder text.
    summary.oneLiner = oneLiner.isString() ? oneLiner.toString() : placeholderOneLiner;
    summary.keyDecisions = LLMClient::flattenStringArray(member("keyDecisions"));
    summary.actionItems = LLMClient::flattenStringArray(member("actionItems"));
    summary.discussionTopics = LLMClient::flattenStringArray(member("discussionTopics"));
    summary.followUps = LLMClient::flattenStringArray(member("followUps"));
    return summary;
}

QString formatMergedSummaryForPrompt(const MeetingSummary& summary)
{
    const QJsonObject object{
        {QStringLiteral("oneLiner"), summary.oneLiner},
        {QStringLiteral("keyDecisions"), QJsonArray::fromStringList(summary.keyDecisions)},
        {QStringLiteral("actionItems"), QJsonArray::fromStringList(summary.actionItems)},
        {QStringLiteral("discussionTopics"), QJsonArray::fromStringList(summary.discussionTopics)},
        {QStringLiteral("followUps"), QJsonArray::fromStringList(summary.followUps)},
    };
    // The text is trimmed to drop the trailing line feed of toJson. The JSON then sits between the
    // opening marker line of consolidation(), which ends with a line feed, and consolidationEnd,
    // which starts with one.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)).trimmed();
}

// Sends one prompt to the chosen provider and returns its raw answer text. Local requests use the
// given host, or the default host when none is given, and need no key.
QCoro::Task<QString> send(QString prompt, LLMProvider provider, QString model, std::optional<QString> apiKey,
                          std::optional<QString> host, LLMContext context)
{
    if (provider == LLMProvider::ollama) {
        const QString address = host.value_or(LLMClient::defaultOllamaHost);
        QString answer = co_await LLMClient::callOllamaInternal(prompt, model, address, true, context);
        co_return answer;
    }
    // Every provider except the local one needs a key. Without one, a user-actionable error is
    // thrown before any request is made.
    if (!apiKey)
        throw LLMError::userActionable(UserFacingError::missingAPIKey(provider));
    const QString key = *apiKey;
    // No system prompt is sent: all instructions travel inside the prompt text.
    const std::optional<QString> noSystemPrompt;
    QString answer;
    switch (provider) {
    case LLMProvider::openai:
        answer = co_await LLMClient::callOpenAI(prompt, model, key, noSystemPrompt, context);
        break;
    case LLMProvider::anthropic:
        answer = co_await LLMClient::callAnthropic(prompt, model, key, noSystemPrompt, context);
        break;
    case LLMProvider::openrouter:
        answer = co_await LLMClient::callOpenRouter(prompt, model, key, noSystemPrompt, context);
        break;
    case LLMProvider::ollama:
        break;
    }
    co_return answer;
}

}  // namespace

qsizetype inputLimit(LLMProvider provider)
{
    // The local server's limit is far lower, so local transcripts over 40,000 grapheme clusters
    // are split, while the other providers take up to 300,000.
    return provider == LLMProvider::ollama ? 40'000 : 300'000;
}

QCoro::Task<MeetingSummary> summarize(QString transcript, LLMProvider provider, QString model,
                                      std::optional<QString> apiKey, std::optional<QString> host, LLMContext context)
{
    const qsizetype limit = inputLimit(provider);
    const qsizetype count = characterCount(transcript);
    if (count <= limit) {
        const QString prompt = buildPrompt(transcript, provider, model);
        // Errors from send or parseSummaryResponse propagate to the caller unchanged, here and in
        // the chunk loop below.
        const QString answer = co_await send(prompt, provider, model, apiKey, host, context);
        co_return parseSummaryResponse(answer);
    }

    // For example, if a 90,000-character local transcript splits into three chunks, four requests
    // are made: one per chunk, then one consolidation.
    const QStringList chunks = splitTranscriptForAnalysis(transcript, limit);
    log(QStringLiteral("Transcript is %1 chars (>%2 for %3); splitting into %4 chunks")
            .arg(count)
            .arg(limit)
            .arg(LLMProviders::rawValue(provider))
            .arg(chunks.size()));
    QList<MeetingSummary> partials;
    // Chunks are summarized strictly one after another. A failure in any chunk ends the whole
    // call, and the partials gathered so far are discarded.
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const QString chunk = chunks.at(i);
        log(QStringLiteral("Summarizing chunk %1/%2 (%3 chars)").arg(i + 1).arg(chunks.size()).arg(characterCount(chunk)));
        const QString prompt = buildPrompt(chunk, provider, model);
        const QString answer = co_await send(prompt, provider, model, apiKey, host, context);
        partials.append(parseSummaryResponse(answer));
    }
    const MeetingSummary joined = mergeSummaries(partials);
    // With fewer than two chunks there is nothing to consolidate. mergeSummaries then returned the
    // single partial as it is, or the placeholder summary when there are no chunks.
    if (chunks.size() < 2)
        co_return joined;
    // The consolidation prompt is not built by buildPrompt, so it carries neither the small-model
    // block nor the large-model block.
    const QString prompt =
        SummaryPrompts::consolidation() + formatMergedSummaryForPrompt(joined) + SummaryPrompts::consolidationEnd;
    const QString answer = co_await send(prompt, provider, model, apiKey, host, context);
    co_return parseSummaryResponse(answer);
}

QString buildPrompt(const QString& transcript, LLMProvider provider, const QString& model)
{
    const QString block =
        isSmallModel(provider, model) ? SummaryPrompts::smallModelBlock() : SummaryPrompts::largeModelBlock();
    // The parts join with one blank line after the rules and another before the section
    // guidelines. The transcript follows directly after the "Transcript:" line.
    return SummaryPrompts::opening() + block + SummaryPrompts::guidelines() + transcript;
}

bool isSmallModel(LLMProvider provider, const QString& model)
{
    // Only OpenRouter model names are examined. OpenAI and Anthropic models always count as large,
    // and every local model counts as small.
    switch (provider) {
    case LLMProvider::openai:
    case LLMProvider::anthropic: return false;
    case LLMProvider::ollama: return true;
    case LLMProvider::openrouter: break;
    }
    static const QStringList smallWords{QStringLiteral("7b"),   QStringLiteral("8b"),    QStringLiteral("9b"),
                                        QStringLiteral("13b"),  QStringLiteral("mini"),  QStringLiteral("nano"),
                                        QStringLiteral("haiku"), QStringLiteral("small"), QStringLiteral("lite")};
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    // The name is lower-cased and split on every run of characters that are neither letters nor
    // digits, then whole tokens are compared. For example, "meta-llama/Llama-3-8B-Instruct" gives
    // the token "8b", which marks it small. "gpt-4o" gives "gpt" and "4o", neither of which is
    // listed.
    const QStringList tokens = model.toLower().split(separators, Qt::SkipEmptyParts);
    for (const QString& token : tokens) {
        if (smallWords.contains(token))
            return true;
    }
    return false;
}

MeetingSummary parseSummaryResponse(const QString& answer)
{
    const QString stripped = LLMClient::stripCodeFences(answer);
    if (std::optional<MeetingSummary> summary = decodeOrFixSummary(stripped))
        return *summary;
    // This is the second try, for answers that wrap the JSON in prose. The text from the first '{'
    // through the last '}' inclusive is decoded. For example, "Sure: {...} Done." yields "{...}".
    const qsizetype open = stripped.indexOf(QLatin1Char('{'));
    const qsizetype close = stripped.lastIndexOf(QLatin1Char('}'));
    if (open >= 0 && close > open) {
        if (std::optional<MeetingSummary> summary = decodeOrFixSummary(stripped.mid(open, close - open + 1)))
            return *summary;
    }
    // The logged and thrown length is that of the raw answer before the code fences were stripped,
    // counted in grapheme clusters.
    const qsizetype length = characterCount(answer);
    log(QStringLiteral("Failed to parse LLM response. Length: %1 chars").arg(length));
    throw LLMError::transient(TransientReason::unknown,
                              QStringLiteral("LLM response was not parseable JSON (length: %1 chars)").arg(length));
}

MeetingSummary mergeSummaries(const QList<MeetingSummary>& summaries)
{
    if (summaries.isEmpty())
        return MeetingSummary{placeholderOneLiner, {}, {}, {}, {}};
    // A single summary is returned untouched, so its oneLiner is not joined with anything.
    if (summaries.size() == 1)
        return summaries.constFirst();
    MeetingSummary merged;
    QStringList oneLiners;
    for (const MeetingSummary& summary : summaries) {
        oneLiners.append(summary.oneLiner);
        // Lists are concatenated in input order without removing duplicates. The consolidation
        // prompt asks the model to remove them.
        merged.keyDecisions += summary.keyDecisions;
        merged.actionItems += summary.actionItems;
        merged.discussionTopics += summary.discussionTopics;
        merged.followUps += summary.followUps;
    }
    // For example, partial one-liners "A" and "B" become "A | B". The consolidation prompt names
    // this same " | " separator.
    merged.oneLiner = oneLiners.join(QStringLiteral(" | "));
    return merged;
}

namespace {

QString urlErrorText(const URLError& error)
{
    return QStringLiteral("The server could not be reached (error %1).").arg(error.code);
}

// The OpenAI key check: a GET of the models list; only HTTP 200 passes.
QCoro::Task<std::optional<QString>> testOpenAIKey(QString apiKey, LLMContext context)
{
    // The key is checked by listing models at the configured OpenAI endpoint, so no completion is
    // requested.
    QNetworkRequest request(QUrl(context.endpoints.openAI.toString() + QStringLiteral("/v1/models")));
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setTransferTimeout(static_cast<int>(context.requestTimeout.value_or(60s).count()));
    // The context's own network manager is used when it has one, otherwise the shared one.
    QNetworkAccessManager* network = context.network ? context.network.data() : sharedNetworkManager();
    const LLMTransport::Reply reply(network->get(request));
    SignalLatch latch;
    QObject::connect(reply.get(), &QNetworkReply::finished, &latch, &SignalLatch::fire);
    // The loop waits only while the reply is unfinished. A reply that has already finished does
    // not wait on a signal.
    while (!reply->isFinished())
        co_await latch.fired();
    const int status = LLMTransport::statusOf(*reply);
    if (status == 200)
        co_return std::nullopt;
    // Status 0 means no HTTP response arrived, so the transport error text is reported instead of
    // a key problem.
    if (status == 0)
        co_return urlErrorText(LLMTransport::urlErrorOf(*reply, context));
    // Any other status, for example 401 or 429, is reported as an invalid key.
    co_return Errors::invalidAPIKey;
}

}  // namespace

QCoro::Task<std::optional<QString>> testConnection(LLMProvider provider, std::optional<QString> apiKey, QString model,
                                                   std::optional<QString> host, LLMContext context)
{
    const QString prompt = QStringLiteral("Say OK");
    const std::optional<QString> noSystemPrompt;
    try {
        switch (provider) {
        case LLMProvider::ollama: {
            const QString address = host.value_or(LLMClient::defaultOllamaHost);
            QCoro::Task<QStringList> listing = LLMClient::fetchOllamaModels(address, context);
            // The listing itself is discarded. The local server passes as long as the call does
            // not throw.
            co_await std::move(listing);
            co_return std::nullopt;
        }
        case LLMProvider::openai: {
            if (!apiKey)
                co_return Errors::noAPIKey;
            const QString key = *apiKey;
            QCoro::Task<std::optional<QString>> checking = testOpenAIKey(key, context);
            std::optional<QString> failure = co_await std::move(checking);
            co_return failure;
        }
        case LLMProvider::anthropic:
        case LLMProvider::openrouter: {
            if (!apiKey)
                co_return Errors::noAPIKey;
            const QString key = *apiKey;
            QCoro::Task<QString> asking = provider == LLMProvider::anthropic
                ? LLMClient::callAnthropic(prompt, model, key, noSystemPrompt, context)
                : LLMClient::callOpenRouter(prompt, model, key, noSystemPrompt, context);
            // The answer text is discarded: any answer at all counts as success.
            co_await std::move(asking);
            co_return std::nullopt;
        }
        }
    } catch (const LLMError& error) {
        co_return error.localizedDescription();
    } catch (const URLError& error) {
        co_return urlErrorText(error);
    } catch (const std::exception& error) {
        co_return QString::fromUtf8(error.what());
    }
    // Reached only when the provider matches no case of the switch.
    co_return std::nullopt;
}

}  // namespace SummarizationService

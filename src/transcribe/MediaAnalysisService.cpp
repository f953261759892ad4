/*
 * Turns a transcript into a MediaAnalysis by sending a profile-specific system prompt and the
 * transcript to the configured language-model provider, then reading its JSON answer.
 * analyzeTranscript makes one request, or, past kMaxCharsPerRequest graphemes, splits the text
 * with splitTranscriptForAnalysis and analyzes each piece in order. It then concatenates the
 * partial results with mergeAnalyses and sends them back as JSON with a consolidation prompt.
 * Reading an answer tries strict decoding, then a field-by-field lenient read, then the text
 * between the outermost braces, and finally the fallback analysis. Analytics events carry item
 * counts after each request and after consolidation.
 */
#include "transcribe/MediaAnalysisService.h"

#include "app/LLMError.h"
#include "app/UserFacingError.h"
#include "base/WendleLog.h"
#include "textproc/TextUnits.h"
#include "transcribe/MediaAnalysisPrompts.h"
#include "transcribe/TranscriptSplitting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace MediaAnalysisService {
namespace {

// Used only for Ollama, and only when the configuration gives no host of its own.
const QString kDefaultOllamaHost = QStringLiteral("http://localhost:11434");

QString profileWord(AnalysisProfile profile)
{
    return profile == AnalysisProfile::Podcast ? QStringLiteral("podcast") : QStringLiteral("general");
}

template <typename List>
int countOf(const std::optional<List>& list)
{
    // An absent list counts as 0, the same as an empty one, so analytics cannot tell the two
    // apart.
    return list ? int(list->size()) : 0;
}

void addCounts(QVariantMap& properties, const MediaAnalysis& analysis)
{
    properties.insert(QStringLiteral("book_count"), countOf(analysis.books));
    properties.insert(QStringLiteral("people_count"), countOf(analysis.people));
    properties.insert(QStringLiteral("link_count"), countOf(analysis.links));
    properties.insert(QStringLiteral("quote_count"), countOf(analysis.keyQuotes));
    properties.insert(QStringLiteral("topic_count"), countOf(analysis.topics));
    properties.insert(QStringLiteral("other_media_count"), countOf(analysis.otherMedia));
}

// The analytics callback is optional; when it is unset, events are dropped without error.
void capture(const Context& context, const QString& event, const QVariantMap& properties)
{
    if (context.analytics)
        context.analytics(event, properties);
}

// One request with the two prompts, by provider.
QCoro::Task<QString> send(QString systemPrompt, QString userPrompt, TranscriptionPipeline::LLMConfig config,
                          LLMContext context)
{
    // The Ollama call takes a single prompt, so both prompts are joined and the JSON-only
    // instruction is appended. The cloud calls below take the system prompt separately instead.
    if (config.provider == LLMProvider::ollama) {
        const QString prompt = systemPrompt + QStringLiteral("\n\n") + userPrompt
            + QStringLiteral("\n\nRespond with ONLY the JSON object.");
        const QString host = config.host.value_or(kDefaultOllamaHost);
        co_return co_await LLMClient::callOllamaInternal(prompt, config.model, host, true, context);
    }
    // Every provider other than Ollama needs a key; without one the request is never sent and the
    // user-actionable error reaches the caller of analyze.
    if (!config.apiKey)
        throw LLMError::userActionable(UserFacingError::missingAPIKey(config.provider));
    const QString key = *config.apiKey;
    const std::optional<QString> system = systemPrompt;
    // Ollama was already handled above, so its case here only completes the switch. OpenAI, and
    // any provider value not named here, falls through to the OpenAI call.
    switch (config.provider) {
    case LLMProvider::anthropic:
        co_return co_await LLMClient::callAnthropic(userPrompt, config.model, key, system, context);
    case LLMProvider::openrouter:
        co_return co_await LLMClient::callOpenRouter(userPrompt, config.model, key, system, context);
    case LLMProvider::openai:
    case LLMProvider::ollama:
        break;
    }
    co_return co_await LLMClient::callOpenAI(userPrompt, config.model, key, system, context);
}

QJsonArray stringArray(const QStringList& items)
{
    return QJsonArray::fromStringList(items);
}

QJsonValue orNull(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

template <typename Mention, typename Make>
std::optional<QList<Mention>> parseMentions(const QJsonValue& value, Make make)
{
    // A missing or non-array value gives an absent list rather than an empty one.
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    // All elements are checked before any are built: one non-object element rejects the whole
    // list, so parsePeople can retry it as plain names. For example, ["A", {"title":"B"}] gives
    // nullopt.
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    QList<Mention> mentions;
    for (const QJsonValue& element : array) {
        // Objects the maker rejects are skipped. For example, [{"title":"A"},{"author":"B"}]
        // yields only the mention titled "A". An empty array yields an empty but present list.
        if (auto mention = make(element.toObject()))
            mentions.append(*mention);
    }
    return mentions;
}

std::optional<QString> textMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Numbers, null, nested values and missing keys all count as absent; no conversion is
    // attempted.
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

template <typename T>
void concat(std::optional<QList<T>>& into, const std::optional<QList<T>>& from)
{
    // The target list is engaged even when the source is absent. As a result, a merge of two or
    // more analyses has every list present, possibly empty.
    if (!into)
        into.emplace();
    if (from)
        into->append(*from);
}

}  // namespace

MediaAnalysis fallbackAnalysis()
{
    MediaAnalysis analysis;
    // Only oneLiner is set, so counts for a fallback analysis are all 0.
    analysis.oneLiner = QStringLiteral("Analysis could not be parsed — see transcript for details.");
    return analysis;
}

std::pair<QString, QString> buildPromptParts(const QString& transcript, AnalysisProfile profile)
{
    // The caller of analyze returns before this point for the profile none; the pair of empty
    // strings only serves direct callers.
    if (profile == AnalysisProfile::None)
        return {};
    const QString& system = profile == AnalysisProfile::Podcast ? MediaAnalysisPrompts::podcast : MediaAnalysisPrompts::general;
    // The markers separate the transcript from the instructions. The consolidation request uses
    // the same style of markers around the merged analysis.
    return {system, QStringLiteral("--- BEGIN TRANSCRIPT ---\n") + transcript + QStringLiteral("\n--- END TRANSCRIPT ---")};
}

QCoro::Task<MediaAnalysis> analyze(QString transcript, AnalysisProfile profile, QString sourceType,
                                   TranscriptionPipeline::LLMConfig config, Context context)
{
    // No request is made and no analytics event is sent; every field of the result is absent.
    if (profile == AnalysisProfile::None)
        co_return MediaAnalysis{};
    const auto prompts = buildPromptParts(transcript, profile);
    WendleLog::log(QStringLiteral("[MediaAnalysisService] Starting analysis with profile=") + profileWord(profile)
                   + QStringLiteral(" provider=") + LLMProviders::rawValue(config.provider) + QStringLiteral(" model=")
                   + config.model);
    // Exceptions from send (a missing key or a client error) propagate out of analyze uncaught.
    const QString answer = co_await send(prompts.first, prompts.second, config, context.llm);
    // Parsing never fails, so an unreadable answer still produces a completed event, with every
    // count at 0 except possibly none.
    const MediaAnalysis analysis = parseAnalysisResponse(answer, profile);
    WendleLog::log(QStringLiteral("[MediaAnalysisService] Analysis complete — oneLiner: ")
                   + analysis.oneLiner.value_or(QStringLiteral("(none)")));
    QVariantMap properties{{QStringLiteral("source_type"), sourceType},
                           {QStringLiteral("profile"), profileWord(profile)},
                           {QStringLiteral("provider"), LLMProviders::rawValue(config.provider)},
                           {QStringLiteral("model"), config.model}};
    addCounts(properties, analysis);
    capture(context, QStringLiteral("media_analysis_completed"), properties);
    co_return analysis;
}

QCoro::Task<MediaAnalysis> analyzeInChunks(QString fullText, AnalysisProfile profile, QString sourceType,
                                           TranscriptionPipeline::LLMConfig config, qsizetype maxChars,
                                           Context context)
{
    // Pieces are measured in graphemes, the same unit analyzeTranscript uses for its threshold.
    const QStringList pieces = splitTranscriptForAnalysis(fullText, maxChars);
    if (context.reanalysis)
        WendleLog::log(QStringLiteral("FileTranscriptionService: reanalyze — splitting into %1 chunks").arg(pieces.size()));
    else
        WendleLog::log(QStringLiteral("TranscriptionPipeline: transcript too long (%1 chars), splitting into %2 chunks for analysis")
                           .arg(TextUnits::graphemeCount(fullText))
                           .arg(pieces.size()));
    QList<MediaAnalysis> partial;
    // Chunks are sent one after another, not in parallel. Each call to analyze sends its own
    // media_analysis_completed event, and a throw in any chunk ends the loop with nothing
    // returned.
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        WendleLog::log((context.reanalysis ? QStringLiteral("FileTranscriptionService: reanalyze — analyzing chunk %1/%2")
                                           : QStringLiteral("TranscriptionPipeline: analyzing chunk %1/%2"))
                           .arg(i + 1)
                           .arg(pieces.size()));
        const QString piece = pieces.at(i);
        MediaAnalysis one = co_await analyze(piece, profile, sourceType, config, context);
        partial.append(std::move(one));
    }
    // With the profile none, every chunk result is empty, so the merge carries no content and no
    // consolidation request is made.
    const MediaAnalysis merged = mergeAnalyses(partial);

    QVariantMap properties{{QStringLiteral("source_type"), sourceType},
                           {QStringLiteral("provider"), LLMProviders::rawValue(config.provider)},
                           {QStringLiteral("model"), config.model},
                           {QStringLiteral("chunk_count"), int(pieces.size())}};
    if (profile == AnalysisProfile::None) {
        properties.insert(QStringLiteral("profile"), QStringLiteral("none"));
        addCounts(properties, merged);
        capture(context, QStringLiteral("media_analysis_consolidated"), properties);
        co_return merged;
    }

    // The merged lists can hold duplicates across chunks, and the oneLiner joins the chunk
    // summaries. The consolidation prompt receives them in that raw form.
    const QString user = QStringLiteral("--- BEGIN MERGED ANALYSIS ---\n") + formatMergedForPrompt(merged, profile)
        + QStringLiteral("\n--- END MERGED ANALYSIS ---");
    const QString system = profile == AnalysisProfile::Podcast ? MediaAnalysisPrompts::podcastConsolidation
                                                               : MediaAnalysisPrompts::generalConsolidation;
    WendleLog::log(QStringLiteral("[MediaAnalysisService] Consolidating ") + profileWord(profile)
                   + QStringLiteral(" analysis from merged chunks"));
    const QString answer = co_await send(system, user, config, context.llm);
    // A consolidation answer that cannot be read yields the fallback analysis, not the merged one,
    // so the chunk results are lost in that case.
    const MediaAnalysis consolidated = parseAnalysisResponse(answer, profile);
    WendleLog::log(QStringLiteral("[MediaAnalysisService] Consolidation complete — oneLiner: ")
                   + consolidated.oneLiner.value_or(QStringLiteral("(none)")));
    properties.insert(QStringLiteral("profile"), profileWord(profile));
    addCounts(properties, consolidated);
    capture(context, QStringLiteral("media_analysis_consolidated"), properties);
    co_return consolidated;
}

QCoro::Task<MediaAnalysis> analyzeTranscript(QString transcript, AnalysisProfile profile, QString sourceType,
                                             TranscriptionPipeline::LLMConfig config, Context context)
{
    // A transcript of exactly kMaxCharsPerRequest graphemes still goes out as a single request.
    if (TextUnits::graphemeCount(transcript) > kMaxCharsPerRequest)
        co_return co_await analyzeInChunks(transcript, profile, sourceType, config, kMaxCharsPerRequest, context);
    co_return co_await analyze(transcript, profile, sourceType, config, context);
}

MediaAnalysis parseAnalysisResponse(const QString& response, AnalysisProfile profile)
{
    // The first attempt uses the whole stripped text. decodeOrFixAnalysis accepts any JSON object,
    // so the retry below only runs when the text as a whole is not a JSON object.
    const QString stripped = LLMClient::stripCodeFences(response);
    if (auto analysis = decodeOrFixAnalysis(stripped, profile))
        return *analysis;
    const qsizetype open = stripped.indexOf(QLatin1Char('{'));
    const qsizetype close = stripped.lastIndexOf(QLatin1Char('}'));
    // The retry takes the span from the first "{" to the last "}". For example, "Sure: {...} Hope
    // this helps" yields "{...}".
    if (open >= 0 && close > open) {
        if (auto analysis = decodeOrFixAnalysis(stripped.mid(open, close - open + 1), profile))
            return *analysis;
    }
    WendleLog::log(QStringLiteral("[MediaAnalysisService] Failed to parse LLM response — using fallback. Response length: %1 chars")
                       .arg(TextUnits::graphemeCount(response)));
    return fallbackAnalysis();
}

std::optional<MediaAnalysis> decodeOrFixAnalysis(const QString& json, AnalysisProfile profile)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // Only invalid JSON or a non-object top level gives nullopt. Any object yields an analysis,
    // even one with every field absent.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (auto strict = MediaAnalysis::fromJson(object); strict.ok())
        return strict.value();

    // The lenient read keeps each field that has the expected shape and drops the rest. For
    // example, {"oneLiner": 5, "keyPoints": ["a"]} keeps only keyPoints.
    MediaAnalysis analysis;
    analysis.oneLiner = textMember(object, "oneLiner");
    analysis.keyPoints = flattenStringArray(object.value(QStringLiteral("keyPoints")));
    analysis.actionItems = flattenStringArray(object.value(QStringLiteral("actionItems")));
    // The general profile never reads the podcast fields, even when the answer contains them.
    if (profile == AnalysisProfile::Podcast) {
        analysis.topics = flattenStringArray(object.value(QStringLiteral("topics")));
        analysis.otherMedia = flattenStringArray(object.value(QStringLiteral("otherMedia")));
        analysis.keyQuotes = flattenStringArray(object.value(QStringLiteral("keyQuotes")));
        analysis.books = parseBooks(object.value(QStringLiteral("books")));
        analysis.people = parsePeople(object.value(QStringLiteral("people")));
        analysis.links = parseLinks(object.value(QStringLiteral("links")));
    }
    return analysis;
}

std::optional<QStringList> flattenStringArray(const QJsonValue& value)
{
    // Non-arrays are turned away here, so the client helper only ever receives arrays.
    if (!value.isArray())
        return std::nullopt;
    return LLMClient::flattenStringArray(value);
}

std::optional<QList<PersonMention>> parsePeople(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    // Objects with a name come first. If any element is not an object, the array is read again as
    // plain strings, giving names without context.
    if (auto objects = parseMentions<PersonMention>(value, [](const QJsonObject& o) -> std::optional<PersonMention> {
            const auto name = textMember(o, "name");
            if (!name)
                return std::nullopt;
            return PersonMention{*name, textMember(o, "context")};
        }))
        return objects;
    QList<PersonMention> names;
    for (const QString& name : LLMClient::flattenStringArray(value))
        names.append(PersonMention{name, std::nullopt});
    // An empty result from the string fallback counts as absent. The object path can still return
    // an empty list, for example for [] or for objects that lack a name.
    if (names.isEmpty())
        return std::nullopt;
    return names;
}

std::optional<QList<BookMention>> parseBooks(const QJsonValue& value)
{
    // A book needs a string title; the author is optional. Unlike people, a mixed array has no
    // plain-string fallback and gives nullopt.
    return parseMentions<BookMention>(value, [](const QJsonObject& o) -> std::optional<BookMention> {
        const auto title = textMember(o, "title");
        if (!title)
            return std::nullopt;
        return BookMention{*title, textMember(o, "author")};
    });
}

std::optional<QList<LinkMention>> parseLinks(const QJsonValue& value)
{
    // Same rules as books, with url as the optional member; the url text is taken as it is,
    // without checking it.
    return parseMentions<LinkMention>(value, [](const QJsonObject& o) -> std::optional<LinkMention> {
        const auto title = textMember(o, "title");
        if (!title)
            return std::nullopt;
        return LinkMention{*title, textMember(o, "url")};
    });
}

MediaAnalysis mergeAnalyses(const QList<MediaAnalysis>& analyses)
{
    // Zero analyses give an all-absent result.
    if (analyses.isEmpty())
        return {};
    // A single analysis is returned unchanged, keeping its absent fields absent. Only the path for
    // several analyses engages every list through concat.
    if (analyses.size() == 1)
        return analyses.first();
    MediaAnalysis merged;
    QStringList oneLiners;
    // Lists are concatenated in chunk order, and duplicates are kept.
    for (const MediaAnalysis& a : analyses) {
        if (a.oneLiner)
            oneLiners.append(*a.oneLiner);
        concat(merged.keyPoints, a.keyPoints);
        concat(merged.actionItems, a.actionItems);
        concat(merged.topics, a.topics);
        concat(merged.books, a.books);
        concat(merged.people, a.people);
        concat(merged.links, a.links);
        concat(merged.otherMedia, a.otherMedia);
        concat(merged.keyQuotes, a.keyQuotes);
    }
    if (!oneLiners.isEmpty())
        merged.oneLiner = oneLiners.join(QStringLiteral(" | "));
    return merged;
}

QString formatMergedForPrompt(const MediaAnalysis& merged, AnalysisProfile profile)
{
    QJsonObject object;
    const auto addList = [&](const char* key, const std::optional<QStringList>& list) {
        // Absent and empty lists are both left out, so the consolidation prompt never sees empty
        // arrays.
        if (list && !list->isEmpty())
            object.insert(QLatin1String(key), stringArray(*list));
    };
    if (merged.oneLiner)
        object.insert(QStringLiteral("oneLiner"), *merged.oneLiner);
    addList("keyPoints", merged.keyPoints);
    addList("actionItems", merged.actionItems);
    // The podcast fields are written only for the podcast profile, matching what
    // decodeOrFixAnalysis reads for that profile.
    if (profile == AnalysisProfile::Podcast) {
        addList("topics", merged.topics);
        if (merged.books && !merged.books->isEmpty()) {
            QJsonArray books;
            for (const BookMention& b : *merged.books)
                books.append(QJsonObject{{QStringLiteral("title"), b.title}, {QStringLiteral("author"), orNull(b.author)}});
            object.insert(QStringLiteral("books"), books);
        }
        if (merged.people && !merged.people->isEmpty()) {
            QJsonArray people;
            for (const PersonMention& p : *merged.people)
                people.append(QJsonObject{{QStringLiteral("name"), p.name}, {QStringLiteral("context"), orNull(p.context)}});
            object.insert(QStringLiteral("people"), people);
        }
        if (merged.links && !merged.links->isEmpty()) {
            QJsonArray links;
            for (const LinkMention& l : *merged.links)
                links.append(QJsonObject{{QStringLiteral("title"), l.title}, {QStringLiteral("url"), orNull(l.url)}});
            object.insert(QStringLiteral("links"), links);
        }
        addList("otherMedia", merged.otherMedia);
        addList("keyQuotes", merged.keyQuotes);
    }
    // QJsonObject keeps its keys sorted; the indented form has a line per member.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)).trimmed();
}

}  // namespace MediaAnalysisService

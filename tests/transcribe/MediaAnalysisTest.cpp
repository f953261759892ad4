// Reading a language model's analysis answers, merging partial analyses, and
// the requests sent to a fake OpenAI server on 127.0.0.1.
#include "FakeHttpServer.h"
#include "app/LLMError.h"
#include "app/UserFacingError.h"
#include "base/WendleLog.h"
#include "transcribe/MediaAnalysisService.h"
#include "transcribe/support/Await.h"
#include "transcribe/support/OpenAIAnswer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace MA = MediaAnalysisService;
using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::openAIAnswer;

namespace {

QString userPromptOf(const wendle::test::RecordedRequest& request)
{
    const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value("messages").toArray();
    return messages.last().toObject().value("content").toString();
}

QString systemPromptOf(const wendle::test::RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object().value("messages").toArray().first().toObject().value("content").toString();
}

}  // namespace

TEST(AnalysisAnswers, AreReadLeniently)
{
    const AnalysisProfile general = AnalysisProfile::General;
    const AnalysisProfile podcast = AnalysisProfile::Podcast;
    const auto people = [](std::initializer_list<PersonMention> list) { return std::optional<QList<PersonMention>>(list); };
    const struct {
        const char* name;
        AnalysisProfile profile;
        QString answer;
        std::function<void(const MediaAnalysis&)> check;
    } cases[] = {
        {"fenced", general, "```json\n{\"oneLiner\":\"One.\",\"keyPoints\":[\"a\"]}\n```",
         [](const MediaAnalysis& a) {
             EXPECT_EQ(a.oneLiner, QStringLiteral("One."));
             EXPECT_EQ(a.keyPoints, QStringList{"a"});
         }},
        {"prose around the braces", general, "Sure! {\"oneLiner\":\"Two.\"} Hope that helps.",
         [](const MediaAnalysis& a) { EXPECT_EQ(a.oneLiner, QStringLiteral("Two.")); }},
        {"prose only", general, "I cannot do that.",
         [](const MediaAnalysis& a) { EXPECT_EQ(a, MA::fallbackAnalysis()); }},
        {"key points as one string", general, "{\"oneLiner\":\"Three.\",\"keyPoints\":\"just one\"}",
         [](const MediaAnalysis& a) {
             EXPECT_EQ(a.oneLiner, QStringLiteral("Three."));
             EXPECT_FALSE(a.keyPoints);
         }},
        {"nested arrays flatten", general, "{\"keyPoints\":[[\"a\",\"b\"],\"c\",3]}",
         [](const MediaAnalysis& a) { EXPECT_EQ(a.keyPoints, (QStringList{"a b", "c"})); }},
        {"general ignores podcast fields", general, "{\"keyPoints\":\"x\",\"topics\":[\"t\"]}",
         [](const MediaAnalysis& a) { EXPECT_FALSE(a.topics); }},
        {"people as names, books as names", podcast, "{\"people\":[\"Ann\",\"Bo\"],\"books\":[\"Dune\"],\"keyQuotes\":5}",
         [&](const MediaAnalysis& a) {
             EXPECT_EQ(a.people, people({{"Ann", std::nullopt}, {"Bo", std::nullopt}}));
             EXPECT_FALSE(a.books);
             EXPECT_FALSE(a.keyQuotes);
         }},
        {"mentions without their key are skipped", podcast,
         "{\"links\":[{\"title\":\"Site\",\"url\":\"https://x.example\"},{\"url\":\"y\"}],\"people\":[{\"name\":\"C\",\"context\":\"host\"},{\"n\":1}],\"keyQuotes\":\"q\"}",
         [&](const MediaAnalysis& a) {
             EXPECT_EQ(a.links, (std::optional<QList<LinkMention>>(QList<LinkMention>{{"Site", QStringLiteral("https://x.example")}})));
             EXPECT_EQ(a.people, people({{"C", QStringLiteral("host")}}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(MA::parseAnalysisResponse(c.answer, c.profile));
    }
}

TEST(AnalysisAnswers, MergingConcatenatesWithoutDeduplicating)
{
    MediaAnalysis a;
    a.oneLiner = QStringLiteral("First");
    a.keyPoints = QStringList{"x"};
    MediaAnalysis b;
    b.oneLiner = QString();
    b.keyPoints = QStringList{"x", "y"};
    b.books = QList<BookMention>{{"Dune", std::nullopt}};
    const MediaAnalysis merged = MA::mergeAnalyses({a, b, MediaAnalysis{}});
    EXPECT_EQ(merged.oneLiner, QStringLiteral("First | "));
    EXPECT_EQ(merged.keyPoints, (QStringList{"x", "x", "y"}));
    EXPECT_EQ(merged.actionItems, QStringList{});
    EXPECT_EQ(merged.books->size(), 1);
    EXPECT_EQ(MA::mergeAnalyses({a}), a);
    EXPECT_EQ(MA::mergeAnalyses({}), MediaAnalysis{});

    const QJsonObject formatted = QJsonDocument::fromJson(MA::formatMergedForPrompt(merged, AnalysisProfile::Podcast).toUtf8()).object();
    EXPECT_EQ(formatted.value("books").toArray().first().toObject().value("author"), QJsonValue(QJsonValue::Null));
    EXPECT_FALSE(formatted.contains("actionItems"));  // empty lists are left out
    EXPECT_FALSE(QJsonDocument::fromJson(MA::formatMergedForPrompt(merged, AnalysisProfile::General).toUtf8()).object().contains("books"));
}

class AnalysisRequests : public ::testing::Test {
protected:
    MA::Context context()
    {
        MA::Context c;
        c.llm.endpoints = LLMEndpoints::allAt(server.baseUrl());
        c.analytics = [this](const QString& event, const QVariantMap& properties) { events.append({event, properties}); };
        return c;
    }
    TranscriptionPipeline::LLMConfig config(LLMProvider provider = LLMProvider::openai)
    {
        return {provider, QStringLiteral("gpt-test"), QStringLiteral("sk-1"), std::nullopt};
    }

    FakeHttpServer server;
    QList<std::pair<QString, QVariantMap>> events;
};

TEST_F(AnalysisRequests, OneRequestCarriesTheProfilePromptAndSendsItsCounts)
{
    server.route("POST", "/v1/chat/completions",
                 {FakeResponse::json(200, openAIAnswer("{\"oneLiner\":\"Hi\",\"topics\":[\"a\",\"b\"],\"books\":[]}"))});
    const auto outcome = wendle::test::runToEnd(
        MA::analyzeTranscript(QStringLiteral("hello there"), AnalysisProfile::Podcast, QStringLiteral("url"), config(), context()));
    ASSERT_TRUE(outcome.value) << outcome.errorText().toStdString();
    EXPECT_EQ(outcome.value->topics, (QStringList{"a", "b"}));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(userPromptOf(server.requests().first()), QStringLiteral("--- BEGIN TRANSCRIPT ---\nhello there\n--- END TRANSCRIPT ---"));
    EXPECT_TRUE(systemPromptOf(server.requests().first()).startsWith("You analyze podcast or interview transcripts"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].first, QStringLiteral("media_analysis_completed"));
    EXPECT_EQ(events[0].second.value("topic_count").toInt(), 2);
    EXPECT_EQ(events[0].second.value("book_count").toInt(), 0);
    EXPECT_EQ(events[0].second.value("profile").toString(), QStringLiteral("podcast"));

    // The profile none asks nothing.
    const auto none = wendle::test::runToEnd(
        MA::analyze(QStringLiteral("x"), AnalysisProfile::None, QStringLiteral("url"), config(), context()));
    EXPECT_EQ(none.value, MediaAnalysis{});
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(AnalysisRequests, AMissingKeyIsTheUsersToFix)
{
    auto noKey = config(LLMProvider::anthropic);
    noKey.apiKey.reset();
    const auto outcome = wendle::test::runToEnd(
        MA::analyze(QStringLiteral("x"), AnalysisProfile::General, QStringLiteral("url"), noKey, context()));
    ASSERT_TRUE(outcome.error);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const LLMError& error) {
        EXPECT_EQ(error.userFacingError(), UserFacingError::missingAPIKey(LLMProvider::anthropic));
    } catch (...) {
        ADD_FAILURE() << "not an LLMError";
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AnalysisRequests, ATranscriptOverTheLimitGoesInPiecesAndIsConsolidated)
{
    server.route("POST", "/v1/chat/completions",
                 {FakeResponse::json(200, openAIAnswer("{\"oneLiner\":\"Single\"}")),
                  FakeResponse::json(200, openAIAnswer("{\"oneLiner\":\"Part\",\"keyPoints\":[\"p\"]}")),
                  FakeResponse::json(200, openAIAnswer("{\"oneLiner\":\"Part\",\"keyPoints\":[\"p\"]}")),
                  FakeResponse::json(200, openAIAnswer("{\"oneLiner\":\"Whole\",\"keyPoints\":[\"p\"]}"))});
    const QString exact = QString(MA::kMaxCharsPerRequest - 1, QLatin1Char('a')) + QLatin1Char('.');
    const auto one = wendle::test::runToEnd(
        MA::analyzeTranscript(exact, AnalysisProfile::General, QStringLiteral("local_file"), config(), context()));
    ASSERT_TRUE(one.value);
    EXPECT_EQ(server.requests().size(), 1);

    const auto pieces = wendle::test::runToEnd(
        MA::analyzeTranscript(exact + QLatin1Char('b'), AnalysisProfile::General, QStringLiteral("local_file"), config(), context()));
    ASSERT_TRUE(pieces.value) << pieces.errorText().toStdString();
    ASSERT_EQ(server.requests().size(), 4);
    EXPECT_EQ(pieces.value->oneLiner, QStringLiteral("Whole"));
    const QString consolidation = userPromptOf(server.requests().last());
    EXPECT_TRUE(consolidation.startsWith("--- BEGIN MERGED ANALYSIS ---\n"));
    EXPECT_TRUE(consolidation.contains("Part | Part"));
    EXPECT_TRUE(systemPromptOf(server.requests().last()).startsWith("You are consolidating multiple partial analyses of the same transcript"));
    EXPECT_EQ(events.last().first, QStringLiteral("media_analysis_consolidated"));
    EXPECT_EQ(events.last().second.value("chunk_count").toInt(), 2);
    QFile log(WendleLog::path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("splitting into 2 chunks for analysis"));
}

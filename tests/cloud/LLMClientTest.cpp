// The language-model back-ends against fake servers speaking their shapes.

#include "CloudTestSupport.h"

#include "cloud/CancellationToken.h"
#include "cloud/LLMClient.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace wendle::test;
using namespace std::chrono_literals;

namespace {

// Bundles a fake server with an LLMContext whose endpoints all lead to it, so each back-end call
// in a test reaches only this server. A fresh instance per case keeps the request list and the log
// window clean.
struct FakeLLM {
    FakeHttpServer server;
    LLMContext context;
    // Marks how many log messages existed when the fixture was built, so log() skips them. For
    // example, if five messages were already logged, scanning starts at index 5.
    qsizetype logStart = logMessages().size();

    // allAt gives every provider the same base URL, so the tests tell back-ends apart by request
    // path alone: /v1/chat/completions, /api/v1/chat/completions and /v1/messages.
    FakeLLM() { context.endpoints = LLMEndpoints::allAt(server.baseUrl()); }

    // Returns the messages logged since construction that start with prefix, in logging order, so
    // one test's output is never counted in another's.
    QStringList log(const QString& prefix) const
    {
        QStringList out;
        const QStringList all = logMessages();
        for (qsizetype i = logStart; i < all.size(); ++i) {
            if (all[i].startsWith(prefix))
                out.append(all[i]);
        }
        return out;
    }
};

// A body that is not a JSON object parses to an empty QJsonObject here, so a comparison against an
// expected body fails rather than crashing.
QJsonObject bodyOf(const RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Builds the smallest chat-completions answer: one choice holding one assistant message with the
// given content, serialised compactly.
QByteArray chatAnswer(const char* content)
{
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}})
        .toJson(QJsonDocument::Compact);
}

// The ASSERT returns from this helper only, not from the calling test; the remaining checks are
// skipped when the outcome holds no LLMError. A transient error is one that is not
// user-actionable, and it is matched on both its reason and its underlying text.
void expectTransient(const Outcome<QString>& outcome, TransientReason reason, const QString& underlying)
{
    const auto error = outcome.errorAs<LLMError>();
    ASSERT_TRUE(error.has_value()) << "expected an LLMError";
    EXPECT_FALSE(error->isUserActionable());
    EXPECT_EQ(error->reason(), reason);
    EXPECT_EQ(error->underlying(), underlying);
}

// The second ASSERT guards the dereference of userFacingError() below. The telemetry code is
// streamed on mismatch so the failure names the error that was actually built.
void expectUserError(const Outcome<QString>& outcome, const UserFacingError& expected)
{
    const auto error = outcome.errorAs<LLMError>();
    ASSERT_TRUE(error.has_value()) << "expected an LLMError";
    ASSERT_TRUE(error->isUserActionable());
    EXPECT_EQ(*error->userFacingError(), expected) << error->userFacingError()->telemetryCode.toStdString();
}

}  // namespace

// Each case fixes the expected request body exactly. Temperature 0.3 is expected for gpt-4o,
// "GPT-5" and "openai/gpt-5", but not for o3-mini or gpt-5-mini. Per these cases, the lowercase
// bare model name decides, and an upper-case or provider-prefixed name keeps the temperature.
TEST(LLMChatRequests, ModelMessagesAndTemperatureFollowTheBackEnd)
{
    struct Case {
        const char* what;
        bool openRouter;
        QString model;
        // nullopt means no system message is sent. An empty string still produces a system message
        // with empty content, as the "empty system prompt" case expects.
        std::optional<QString> systemPrompt;
        // Whether the expected body carries "temperature": 0.3.
        bool temperature;
    };
    const Case cases[] = {
        {"gpt-4o", false, QStringLiteral("gpt-4o"), std::nullopt, true},
        {"o3-mini", false, QStringLiteral("o3-mini"), QStringLiteral("Be brief."), false},
        {"gpt-5-mini", false, QStringLiteral("gpt-5-mini"), std::nullopt, false},
        {"capital GPT-5", false, QStringLiteral("GPT-5"), std::nullopt, true},
        {"empty system prompt", false, QStringLiteral("gpt-4o"), QString(), true},
        {"openrouter gpt-5", true, QStringLiteral("openai/gpt-5"), QStringLiteral("sys"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLLM fake;
        // OpenRouter lives under an /api prefix; OpenAI is at the root of the same server.
        const QString path = c.openRouter ? QStringLiteral("/api/v1/chat/completions") : QStringLiteral("/v1/chat/completions");
        // The leading spaces and trailing newline in the answer let the test prove the text comes
        // back untrimmed.
        fake.server.route("POST", path, {FakeResponse::json(200, chatAnswer("  the answer\n"))});
        const auto outcome = c.openRouter
            ? run(LLMClient::callOpenRouter(QStringLiteral("Summarise"), c.model, QStringLiteral("sk-1"), c.systemPrompt, fake.context))
            : run(LLMClient::callOpenAI(QStringLiteral("Summarise"), c.model, QStringLiteral("sk-1"), c.systemPrompt, fake.context));
        EXPECT_EQ(outcome.value, QStringLiteral("  the answer\n")) << "the text is returned untrimmed";
        // Exactly one request per call; any retry or preflight would fail here.
        ASSERT_EQ(fake.server.requests().size(), 1);
        const RecordedRequest& request = fake.server.requests().first();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, path);
        EXPECT_EQ(request.header("authorization"), "Bearer sk-1");
        EXPECT_EQ(request.header("content-type"), "application/json");
        // QJsonObject equality compares the whole object, so an extra key such as an unexpected
        // temperature fails the case as surely as a missing one.
        QJsonArray messages;
        if (c.systemPrompt)
            messages.append(QJsonObject{{"role", "system"}, {"content", *c.systemPrompt}});
        messages.append(QJsonObject{{"role", "user"}, {"content", "Summarise"}});
        QJsonObject expected{{"model", c.model}, {"messages", messages}};
        if (c.temperature)
            expected.insert("temperature", 0.3);
        EXPECT_EQ(bodyOf(request), expected);
    }
}

TEST(LLMChatRequests, AnthropicSendsItsHeadersAndOneUserMessage)
{
    // Three variants: no system prompt, an empty one, and a non-empty one. The "system" key is
    // expected whenever the optional is engaged, even with an empty string.
    for (const auto& systemPrompt : {std::optional<QString>(), std::optional(QString()), std::optional(QStringLiteral("sys"))}) {
        FakeLLM fake;
        fake.server.route("POST", QStringLiteral("/v1/messages"),
                          {FakeResponse::json(200, R"({"content":[{"type":"text","text":"Hello"},{"type":"text","text":" world"}],"stop_reason":"end_turn"})")});
        const auto outcome = run(LLMClient::callAnthropic(QStringLiteral("Go"), QStringLiteral("claude-x"),
                                                          QStringLiteral("ak-1"), systemPrompt, fake.context));
        EXPECT_EQ(outcome.value, QStringLiteral("Hello world"));
        ASSERT_EQ(fake.server.requests().size(), 1);
        const RecordedRequest& request = fake.server.requests().first();
        EXPECT_EQ(request.header("x-api-key"), "ak-1");
        EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
        // Anthropic authenticates through x-api-key, so no Authorization header may appear.
        EXPECT_FALSE(request.hasHeader("authorization"));
        // Unlike the chat back-ends, the expected body has a fixed max_tokens and no temperature,
        // and the system prompt is a top-level key rather than a message.
        QJsonObject expected{{"model", "claude-x"},
                             {"max_tokens", 16000},
                             {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "Go"}}}}};
        if (systemPrompt)
            expected.insert("system", *systemPrompt);
        EXPECT_EQ(bodyOf(request), expected);
    }
}

// Every answer here arrives with status 200, so the body alone decides success or error. An
// integer error code is used as if it were the HTTP status: 429 maps to rateLimit with "HTTP 429".
// A code-less error object reports "HTTP 0". A text code is matched by name.
TEST(LLMChatAnswers, ErrorObjectsAndMissingContentAreErrorsWhateverTheStatus)
{
    struct Case {
        const char* what;
        QByteArray body;
        // Each case carries its own assertions, because results differ in kind: a value, a
        // transient error, a user error, or a JSON error.
        std::function<void(const Outcome<QString>&)> check;
    };
    const Case cases[] = {
        {"error object with an integer code", R"({"error":{"code":429,"message":"slow down"}})",
         [](const Outcome<QString>& o) { expectTransient(o, TransientReason::rateLimit, QStringLiteral("HTTP 429")); }},
        {"error object with a text code", R"({"error":{"code":"invalid_api_key"}})",
         [](const Outcome<QString>& o) { expectUserError(o, UserFacingError::invalidAPIKey(LLMProvider::openai)); }},
        {"error object without a code", R"({"error":{"message":"odd"}})",
         [](const Outcome<QString>& o) { expectTransient(o, TransientReason::unknown, QStringLiteral("HTTP 0")); }},
        {"empty choices", R"({"choices":[]})",
         [](const Outcome<QString>& o) {
             // Empty choices, null content and a top-level array all fall into the same transient
             // "No content" error.
             expectTransient(o, TransientReason::unknown, QStringLiteral("No content in OpenAI response"));
         }},
        {"null content", R"({"choices":[{"message":{"content":null}}]})",
         [](const Outcome<QString>& o) {
             expectTransient(o, TransientReason::unknown, QStringLiteral("No content in OpenAI response"));
         }},
        {"a list at the top", R"([1])",
         [](const Outcome<QString>& o) {
             expectTransient(o, TransientReason::unknown, QStringLiteral("No content in OpenAI response"));
         }},
        {"empty content", R"({"choices":[{"message":{"content":""}}]})",
         [](const Outcome<QString>& o) { EXPECT_EQ(o.value, QString()); }},
        {"refused without content", R"({"choices":[{"message":{"content":null,"refusal":"I can't"}}]})",
         [](const Outcome<QString>& o) {
             // These cases never set an operation, yet the error names "summary"; that name comes
             // from the default LLMContext.
             expectUserError(o, UserFacingError::llmRefused(QStringLiteral("summary"), std::nullopt));
         }},
        {"cut off without content", R"({"choices":[{"message":{},"finish_reason":"length"}]})",
         [](const Outcome<QString>& o) {
             expectUserError(o, UserFacingError::llmOutputTruncated(QStringLiteral("summary")));
         }},
        {"cut off with content keeps the text", R"({"choices":[{"message":{"content":"Par"},"finish_reason":"length"}]})",
         [](const Outcome<QString>& o) { EXPECT_EQ(o.value, QStringLiteral("Par")); }},
        {"not JSON", "<html>busy</html>",
         [](const Outcome<QString>& o) { EXPECT_TRUE(o.errorAs<LLMJsonError>().has_value()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLLM fake;
        fake.server.route("POST", QStringLiteral("/v1/chat/completions"), {FakeResponse::json(200, c.body)});
        c.check(run(LLMClient::callOpenAI(QStringLiteral("p"), QStringLiteral("gpt-4o"), QStringLiteral("k"),
                                          std::nullopt, fake.context)));
    }
}

// The context's operation is carried into refusal and truncation errors for both back-ends. The
// title check shows it appears capitalised, so "transform" becomes "Transform was …".
TEST(LLMChatAnswers, RefusalAndCutOffNameTheCallersOperation)
{
    struct Case {
        const char* path;
        QByteArray body;
        UserFacingError expected;
    };
    const QString op = QStringLiteral("transform");
    const Case cases[] = {
        {"/v1/chat/completions", R"({"choices":[{"message":{"refusal":"no"}}]})", UserFacingError::llmRefused(op, std::nullopt)},
        {"/v1/chat/completions", R"({"choices":[{"message":{},"finish_reason":"length"}]})", UserFacingError::llmOutputTruncated(op)},
        {"/v1/messages", R"({"content":[],"stop_reason":"refusal"})", UserFacingError::llmRefused(op, std::nullopt)},
        {"/v1/messages", R"({"content":[],"stop_reason":"max_tokens"})", UserFacingError::llmOutputTruncated(op)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        FakeLLM fake;
        fake.context.operation = op;
        fake.server.route("POST", QString::fromLatin1(c.path), {FakeResponse::json(200, c.body)});
        // Picks the back-end from the case's path, since both share one table.
        const bool anthropic = QByteArray(c.path) == "/v1/messages";
        const Outcome<QString> o = anthropic ? run(LLMClient::callAnthropic(QStringLiteral("p"), QStringLiteral("m"),
                                                                            QStringLiteral("k"), std::nullopt, fake.context))
                                             : run(LLMClient::callOpenAI(QStringLiteral("p"), QStringLiteral("m"),
                                                                         QStringLiteral("k"), std::nullopt, fake.context));
        expectUserError(o, c.expected);
        const auto error = o.errorAs<LLMError>();
        ASSERT_TRUE(error && error->userFacingError());
        // Checks wording beyond equality: the title must begin with the capitalised operation
        // name.
        EXPECT_TRUE(error->userFacingError()->title.startsWith(QStringLiteral("Transform was ")));
    }
}

// Anthropic text is taken from "text" blocks. When there is none, stop_reason decides: max_tokens
// means truncated, refusal means refused (with the stop_details category if given), and anything
// else is transient. A transient error quotes the stop reason, or "unknown" when the field is
// absent.
TEST(LLMChatAnswers, AnthropicWithoutTextDecidesByTheStopReason)
{
    struct Case {
        const char* what;
        QByteArray body;
        std::function<void(const Outcome<QString>&)> check;
    };
    const Case cases[] = {
        {"partial text cut off", R"({"content":[{"type":"text","text":"Part"}],"stop_reason":"max_tokens"})",
         [](const Outcome<QString>& o) { EXPECT_EQ(o.value, QStringLiteral("Part")); }},
        {"cut off without text", R"({"content":[],"stop_reason":"max_tokens"})",
         [](const Outcome<QString>& o) {
             expectUserError(o, UserFacingError::llmOutputTruncated(QStringLiteral("summary")));
         }},
        {"refusal with a category",
         R"({"content":[],"stop_reason":"refusal","stop_details":{"category":"cyber"}})",
         [](const Outcome<QString>& o) {
             expectUserError(o, UserFacingError::llmRefused(QStringLiteral("summary"), QStringLiteral("cyber")));
         }},
        {"refusal without details", R"({"stop_reason":"refusal"})",
         [](const Outcome<QString>& o) {
             expectUserError(o, UserFacingError::llmRefused(QStringLiteral("summary"), std::nullopt));
         }},
        {"only a tool block", R"({"content":[{"type":"tool_use","id":"t"}],"stop_reason":"end_turn"})",
         [](const Outcome<QString>& o) {
             expectTransient(o, TransientReason::unknown,
                             QStringLiteral("No text in Anthropic response (stop_reason: end_turn)"));
         }},
        {"no stop reason", R"({"content":"x"})",
         [](const Outcome<QString>& o) {
             expectTransient(o, TransientReason::unknown,
                             QStringLiteral("No text in Anthropic response (stop_reason: unknown)"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLLM fake;
        fake.server.route("POST", QStringLiteral("/v1/messages"), {FakeResponse::json(200, c.body)});
        c.check(run(LLMClient::callAnthropic(QStringLiteral("p"), QStringLiteral("claude-x"), QStringLiteral("k"),
                                             std::nullopt, fake.context)));
    }
}

// The status code decides the class of error. 500 and 529 are serverError, 401 means an invalid
// key, and 404 means the model named in the call ("m-1") is not available. A 429 whose body says
// insufficient_quota becomes outOfCredits rather than a rate limit.
TEST(LLMTransportFailures, FailedStatusesAreLoggedAndClassified)
{
    struct Case {
        LLMProvider provider;
        FakeResponse response;
        std::function<void(const Outcome<QString>&)> check;
        // The single [LLMClient] log line expected for the case, naming the provider in lower case
        // and the status.
        QString logged;
    };
    const Case cases[] = {
        {LLMProvider::openrouter, FakeResponse::json(500, "{}"),
         [](const Outcome<QString>& o) { expectTransient(o, TransientReason::serverError, QStringLiteral("HTTP 500")); },
         QStringLiteral("[LLMClient] openrouter error (HTTP 500)")},
        {LLMProvider::anthropic, FakeResponse::json(529, "{}"),
         [](const Outcome<QString>& o) { expectTransient(o, TransientReason::serverError, QStringLiteral("HTTP 529")); },
         QStringLiteral("[LLMClient] anthropic error (HTTP 529)")},
        {LLMProvider::openai, FakeResponse::json(401, "{}"),
         [](const Outcome<QString>& o) { expectUserError(o, UserFacingError::invalidAPIKey(LLMProvider::openai)); },
         QStringLiteral("[LLMClient] openai error (HTTP 401)")},
        {LLMProvider::openai, FakeResponse::json(429, R"({"error":{"code":"insufficient_quota"}})"),
         [](const Outcome<QString>& o) { expectUserError(o, UserFacingError::outOfCredits(LLMProvider::openai)); },
         QStringLiteral("[LLMClient] openai error (HTTP 429)")},
        {LLMProvider::anthropic, FakeResponse::json(404, "{}"),
         [](const Outcome<QString>& o) {
             expectUserError(o, UserFacingError::modelNotAvailable(QStringLiteral("m-1"), LLMProvider::anthropic));
         },
         QStringLiteral("[LLMClient] anthropic error (HTTP 404)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged.toStdString());
        FakeLLM fake;
        // The fallback answers every path, so one setup serves all three back-ends. The capture of
        // c by reference is valid for the whole loop iteration.
        fake.server.setFallback([&c](const RecordedRequest&) { return c.response; });
        const QString model = QStringLiteral("m-1");
        Outcome<QString> outcome;
        switch (c.provider) {
        case LLMProvider::openai:
            outcome = run(LLMClient::callOpenAI(QStringLiteral("p"), model, QStringLiteral("k"), std::nullopt, fake.context));
            break;
        case LLMProvider::openrouter:
            outcome = run(LLMClient::callOpenRouter(QStringLiteral("p"), model, QStringLiteral("k"), std::nullopt, fake.context));
            break;
        // Only anthropic reaches the default branch in this table.
        default:
            outcome = run(LLMClient::callAnthropic(QStringLiteral("p"), model, QStringLiteral("k"), std::nullopt, fake.context));
            break;
        }
        c.check(outcome);
        // Exactly one matching log line per failure; a second line, such as one from a retry,
        // would fail the comparison.
        EXPECT_EQ(fake.log(QStringLiteral("[LLMClient]")), QStringList{c.logged});
        EXPECT_EQ(fake.server.requests().size(), 1) << "never retried";
    }
}

TEST(LLMTransportFailures, UnreachableAndSilentServersAreTransient)
{
    {
        FakeLLM fake;
        // Endpoints are replaced after construction so the call targets a base URL that refuses
        // connections, while the fake server still exists unused.
        fake.context.endpoints = LLMEndpoints::allAt(refusingBaseUrl());
        expectTransient(run(LLMClient::callOpenAI(QStringLiteral("p"), QStringLiteral("gpt-4o"), QStringLiteral("k"),
                                                  std::nullopt, fake.context)),
                        TransientReason::networkOffline, QStringLiteral("URLError(-1004)"));
    }
    {
        FakeLLM fake;
        // A short timeout against a response that never comes keeps the timeout case fast.
        fake.context.requestTimeout = 200ms;
        fake.server.route("POST", QStringLiteral("/v1/messages"), {FakeResponse::hang()});
        expectTransient(run(LLMClient::callAnthropic(QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("k"),
                                                     std::nullopt, fake.context)),
                        TransientReason::timeout, QStringLiteral("URLError(timedOut)"));
    }
    // A good status line whose body then breaks off is no answer.
    {
        FakeLLM fake;
        fake.server.route("POST", QStringLiteral("/v1/chat/completions"),
                          {FakeResponse::bodyCutAfter(200, R"({"choices":[{"message":{"content":"Hel)", false)});
        expectTransient(run(LLMClient::callOpenAI(QStringLiteral("p"), QStringLiteral("gpt-4o"), QStringLiteral("k"),
                                                  std::nullopt, fake.context)),
                        TransientReason::networkOffline, QStringLiteral("URLError(-1005)"));
    }
    {
        FakeLLM fake;
        fake.context.requestTimeout = 200ms;
        fake.server.route("POST", QStringLiteral("/v1/messages"),
                          {FakeResponse::bodyCutAfter(200, R"({"content":[{"type":"text","text":"Hel)", true)});
        expectTransient(run(LLMClient::callAnthropic(QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("k"),
                                                     std::nullopt, fake.context)),
                        TransientReason::timeout, QStringLiteral("URLError(timedOut)"));
    }
    {
        FakeLLM fake;
        // Without a token, a hung request could only end by timeout. Cancelling it must instead
        // finish the call with the reason unknown.
        fake.context.cancel = std::make_shared<CancellationToken>();
        fake.server.route("POST", QStringLiteral("/api/v1/chat/completions"), {FakeResponse::hang()});
        Outcome<QString> outcome;
        captureInto(LLMClient::callOpenRouter(QStringLiteral("p"), QStringLiteral("m"), QStringLiteral("k"), std::nullopt,
                                              fake.context),
                    &outcome);
        // The test waits until the server has seen the request, so the cancel hits a request in
        // flight rather than one not yet sent.
        ASSERT_TRUE(waitUntil([&] { return fake.server.requests().size() == 1; }));
        fake.context.cancel->cancel();
        // captureInto delivers the outcome asynchronously, so the test waits for finished before
        // checking the result.
        ASSERT_TRUE(waitForOutcome([&] { return outcome.finished; }));
        expectTransient(outcome, TransientReason::unknown, QStringLiteral("URLError(-999)"));
    }
}

// Only the first fenced block is kept, trimmed. A lowercase "json" tag line is dropped, but "JSON"
// and "js" stay as text. An unclosed fence or a lone fence returns the input unchanged,
// surrounding spaces included, and "``````" gives an empty string.
TEST(LLMOutputHelpers, StripCodeFencesKeepsTheFirstBlock)
{
    const QPair<QString, QString> cases[] = {
        {QStringLiteral("Here:\n```json\n{\"a\":1}\n```\nThanks"), QStringLiteral("{\"a\":1}")},
        {QStringLiteral("```\n[1]\n```"), QStringLiteral("[1]")},
        {QStringLiteral("```JSON\n{}\n```"), QStringLiteral("JSON\n{}")},
        {QStringLiteral("```js\nx\n``` and ```y```"), QStringLiteral("js\nx")},
        {QStringLiteral("```json\n{} no close"), QStringLiteral("```json\n{} no close")},
        {QStringLiteral("  no fences  "), QStringLiteral("  no fences  ")},
        {QStringLiteral(" ``` single fence "), QStringLiteral(" ``` single fence ")},
        {QStringLiteral("``````"), QString()},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(LLMClient::stripCodeFences(in), out) << in.toStdString();
}

TEST(LLMOutputHelpers, FlattenStringArrayFlattensOneLevel)
{
    // The fragment is wrapped in brackets so a bare scalar or object parses as a document, then
    // the first element is taken back out.
    const auto parse = [](const char* json) { return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().first(); };
    // Top-level strings are kept. An inner array of strings becomes one entry joined by spaces, as
    // with "b c". Numbers, null, objects, empty arrays and [4] are dropped, and in [["d"], "e"]
    // the doubly nested "d" is lost, leaving "e".
    EXPECT_EQ(LLMClient::flattenStringArray(parse(R"(["a", ["b", "c"], 3, [], [4], null, {"x":"y"}, [["d"], "e"]])")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("e")}));
    // Any input that is not an array, including an absent value, gives an empty list.
    EXPECT_TRUE(LLMClient::flattenStringArray(parse(R"({"a":"b"})")).isEmpty());
    EXPECT_TRUE(LLMClient::flattenStringArray(parse(R"("text")")).isEmpty());
    EXPECT_TRUE(LLMClient::flattenStringArray(std::nullopt).isEmpty());
}

// The local Ollama back-end: host validation, the generate request and the
// streamed answer, against a fake server speaking Ollama's line stream.

#include "CloudTestSupport.h"

#include "cloud/LLMClient.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace wendle::test;

namespace {

// The exact wording every refusal of a badly shaped host carries; the validation table and the
// invalid-host request test both compare against it.
const QString shapeMessage =
    QStringLiteral("Only http:// and https:// URLs are allowed. Check your Ollama host in settings.");

// A fake Ollama server for one test, plus a mark in the shared log taken when the fake is built,
// so log() can skip lines that earlier tests wrote.
struct FakeOllama {
    FakeHttpServer server;
    // Set once, when the fake is built: log lines before this index belong to tests that ran
    // earlier.
    qsizetype logStart = logMessages().size();

    QString host() const { return server.baseUrl().toString(); }

    // Always sends the same prompt to this fake's own address; only the JSON switch and the model
    // change between tests, and run() drives the call to an Outcome.
    Outcome<QString> generate(bool jsonFormat = false, const QString& model = QStringLiteral("llama3"))
    {
        return run(LLMClient::callOllamaInternal(QStringLiteral("Summarise this"), model, host(), jsonFormat));
    }

    // Returns only the LLMClient lines written since the fake was built, so each test can check
    // exactly what one call logged.
    QStringList log() const
    {
        QStringList out;
        const QStringList all = logMessages();
        for (qsizetype i = logStart; i < all.size(); ++i) {
            if (all[i].startsWith(QStringLiteral("[LLMClient]")))
                out.append(all[i]);
        }
        return out;
    }
};

// A 200 answer whose body is sent as the given chunks, so a test can control where each read ends.
FakeResponse stream(QList<QByteArray> chunks)
{
    return FakeResponse::streamed(200, std::move(chunks));
}

std::optional<LLMError> llmError(const Outcome<QString>& outcome)
{
    return outcome.errorAs<LLMError>();
}

// The completion line without its elapsed seconds, which vary.
QString withoutSeconds(const QString& line)
{
    // Cuts at the last ", ", so a line ending in "5 chars, <seconds>s)" keeps everything up to "5
    // chars".
    return line.left(line.lastIndexOf(QStringLiteral(", ")));
}

}  // namespace

// Trailing slashes are not doubled before the path, the scheme's case is folded, and a path prefix
// is kept. Another scheme, a query, a fragment, an empty host name, an empty string or a missing
// scheme are each refused.
TEST(OllamaHost, ValidationAcceptsOnlyPlainHttpAddresses)
{
    struct Case {
        QString host;
        std::optional<QString> url;  // nothing: refused with the shape message
    };
    const Case cases[] = {
        {QStringLiteral("http://localhost:11434//"), QStringLiteral("http://localhost:11434/api/generate")},
        {QStringLiteral("HTTPS://localhost:11434"), QStringLiteral("https://localhost:11434/api/generate")},
        {QStringLiteral("http://box.lan/proxy/ollama/"), QStringLiteral("http://box.lan/proxy/ollama/api/generate")},
        {QStringLiteral("ftp://localhost:11434"), std::nullopt},
        {QStringLiteral("http://localhost:11434?x=1"), std::nullopt},
        {QStringLiteral("http://localhost:11434#top"), std::nullopt},
        {QStringLiteral("http://:11434"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("localhost:11434"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        // Each case either returns a URL or throws LLMError; the assertion inside the try catches
        // a host that was accepted when the table expects a refusal.
        try {
            const QUrl url = LLMClient::validateOllamaHost(c.host, QStringLiteral("/api/generate"));
            ASSERT_TRUE(c.url.has_value()) << "accepted as " << url.toString().toStdString();
            EXPECT_EQ(url.toString(), *c.url);
        } catch (const LLMError& error) {
            ASSERT_FALSE(c.url.has_value());
            // A refusal is something the user can fix: it points to the AI settings, offers no
            // second action and carries its own telemetry code.
            ASSERT_TRUE(error.isUserActionable());
            const UserFacingError& user = *error.userFacingError();
            EXPECT_EQ(user.title, QStringLiteral("Ollama host is invalid"));
            EXPECT_EQ(user.message, shapeMessage);
            EXPECT_EQ(user.action, FixAction::openAISettings());
            EXPECT_FALSE(user.secondaryAction.has_value());
            EXPECT_EQ(user.telemetryCode, QStringLiteral("ollama_invalid_host"));
        }
    }
}

// Runs once without and once with the JSON format, each on a fresh fake, so exactly one request is
// recorded per round.
TEST(OllamaGenerate, SendsTheModelPromptAndOptions)
{
    for (const bool jsonFormat : {false, true}) {
        FakeOllama fake;
        fake.server.route("POST", QStringLiteral("/api/generate"), {stream({"{\"response\":\"ok\",\"done\":true}\n"})});
        EXPECT_EQ(fake.generate(jsonFormat).value, QStringLiteral("ok"));
        ASSERT_EQ(fake.server.requests().size(), 1);
        const RecordedRequest& request = fake.server.requests().first();
        EXPECT_EQ(request.header("content-type"), "application/json");
        // The body must match exactly: streaming on, temperature 0.3 and a 32768 context. "format"
        // appears only when JSON output is asked for.
        QJsonObject expected{{"model", "llama3"},
                             {"prompt", "Summarise this"},
                             {"stream", true},
                             {"options", QJsonObject{{"temperature", 0.3}, {"num_ctx", 32768}}}};
        if (jsonFormat)
            expected.insert("format", "json");
        // Compared as parsed JSON objects, so the key order in the body does not matter.
        EXPECT_EQ(QJsonDocument::fromJson(request.body).object(), expected);
    }
}

// Each case gives the streamed chunks, the joined answer and the completion log line without its
// seconds.
TEST(OllamaGenerate, JoinsTheStreamedPiecesAndCountsThem)
{
    struct Case {
        const char* what;
        QList<QByteArray> chunks;
        QString text;
        QString logged;
    };
    // Traced: "Hel" + "lo" counts 2 chunks and 5 chars, because the blank line and the empty done
    // piece are not counted. "Gu" and "ten" join into one line, then " Tag" and "!" give 3 chunks
    // and 10 chars. Only object lines with a string response count, and a last line with no
    // newline is still read.
    const Case cases[] = {
        {"pieces, a blank line and an empty done line",
         {"{\"response\":\"Hel\",\"done\":false}\n", "\n", "{\"response\":\"lo\",\"done\":false}\n",
          "{\"response\":\"\",\"done\":true}\n"},
         QStringLiteral("Hello"), QStringLiteral("[LLMClient] ollama stream completed (2 chunks, 5 chars")},
        {"a line split across two reads, carriage returns",
         {"{\"response\":\"Gu", "ten\"}\r\n{\"response\":\" Tag\"}\r", "{\"response\":\"!\",\"done\":true}\r\n"},
         QStringLiteral("Guten Tag!"), QStringLiteral("[LLMClient] ollama stream completed (3 chunks, 10 chars")},
        {"everything after the done line is ignored",
         {"{\"response\":\"end\",\"done\":true}\n{\"response\":\"more\"}\n"}, QStringLiteral("end"),
         QStringLiteral("[LLMClient] ollama stream completed (1 chunks, 3 chars")},
        {"lines that are not objects are skipped",
         {"not json\n[1,2]\n{\"response\":\"a\"}\n{\"response\":5,\"done\":\"yes\"}\n"}, QStringLiteral("a"),
         QStringLiteral("[LLMClient] ollama stream completed (1 chunks, 1 chars")},
        {"a stream without a done line keeps what came",
         {"{\"response\":\"partial \"}\n", "{\"response\":\"answer\"}"}, QStringLiteral("partial answer"),
         QStringLiteral("[LLMClient] ollama stream completed (2 chunks, 14 chars")},
        {"an empty stream", {}, QString(), QStringLiteral("[LLMClient] ollama stream completed (0 chunks, 0 chars")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeOllama fake;
        fake.server.route("POST", QStringLiteral("/api/generate"), {stream(c.chunks)});
        EXPECT_EQ(fake.generate().value, c.text);
        const QStringList logged = fake.log();
        // Every call here, including one on an empty stream, logs exactly one LLMClient line: the
        // completion line.
        ASSERT_EQ(logged.size(), 1);
        EXPECT_EQ(withoutSeconds(logged.first()), c.logged);
        // The part withoutSeconds dropped still has to be there and end with "s)".
        EXPECT_TRUE(logged.first().endsWith(QStringLiteral("s)")));
    }
}

// An error line in the middle of the stream fails the whole call, even though "Hi" was already
// received. The error is transient, of unknown reason, and carries the server's text after a fixed
// prefix.
TEST(OllamaGenerate, AnErrorLineEndsTheCall)
{
    FakeOllama fake;
    fake.server.route("POST", QStringLiteral("/api/generate"),
                      {stream({"{\"response\":\"Hi\"}\n", "{\"error\":\"model requires more system memory\"}\n"})});
    const auto error = llmError(fake.generate());
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isUserActionable());
    EXPECT_EQ(error->reason(), TransientReason::unknown);
    EXPECT_EQ(error->underlying(), QStringLiteral("Ollama stream error: model requires more system memory"));
}

// A 404 and a 400 whose body says the model is not found both become the ask to pull that model.
// The log names only the status, not the body.
TEST(OllamaGenerate, AModelTheServerLacksAsksTheUserToPullIt)
{
    for (const int status : {404, 400}) {
        FakeOllama fake;
        fake.server.route("POST", QStringLiteral("/api/generate"),
                          {FakeResponse::json(status, R"({"error":"model 'qwen9' not found, try pulling it first"})")});
        const auto error = llmError(fake.generate(false, QStringLiteral("qwen9")));
        ASSERT_TRUE(error && error->isUserActionable());
        EXPECT_EQ(*error->userFacingError(), UserFacingError::ollamaModelMissing(QStringLiteral("qwen9")));
        EXPECT_EQ(fake.log(), QStringList{QStringLiteral("[LLMClient] ollama error (HTTP %1)").arg(status)});
    }
}

// 64 KiB is 65536 bytes: a keyword at byte 1000 falls inside it and makes the error one the user
// can act on, while one at byte 70000 falls outside and leaves a plain "HTTP 500" server error.
TEST(OllamaGenerate, OnlyTheFirst64KiBOfAFailedAnswerAreClassified)
{
    struct Case {
        qsizetype keywordAt;
        bool outOfCredits;
    };
    for (const Case c : {Case{1000, true}, Case{70'000, false}}) {
        FakeOllama fake;
        // Filler that is far larger than the part that gets classified.
        QByteArray body(200'000, 'x');
        body.replace(c.keywordAt, 13, "quota exceeded");
        fake.server.route("POST", QStringLiteral("/api/generate"), {FakeResponse::json(500, body)});
        const auto error = llmError(fake.generate());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->isUserActionable(), c.outOfCredits) << c.keywordAt;
        if (!c.outOfCredits) {
            EXPECT_EQ(error->reason(), TransientReason::serverError);
            EXPECT_EQ(error->underlying(), QStringLiteral("HTTP 500"));
        }
    }
}

// A connection that is refused becomes the not-running error, and that error names the host
// exactly as it was given.
TEST(OllamaGenerate, AnUnreachableServerIsReportedAsNotRunning)
{
    const QString host = refusingBaseUrl().toString();
    const auto error = llmError(run(LLMClient::callOllamaInternal(QStringLiteral("p"), QStringLiteral("m"), host, false)));
    ASSERT_TRUE(error && error->isUserActionable());
    EXPECT_EQ(*error->userFacingError(), UserFacingError::ollamaNotRunning(host));
}

// Adding a query makes the host invalid, so the call must fail before the fake server sees any
// request.
TEST(OllamaGenerate, AnInvalidHostIsRefusedBeforeAnyRequest)
{
    FakeOllama fake;
    const QString host = fake.host() + QStringLiteral("?debug=1");
    const auto error = llmError(run(LLMClient::callOllamaInternal(QStringLiteral("p"), QStringLiteral("m"), host, false)));
    ASSERT_TRUE(error && error->isUserActionable());
    EXPECT_EQ(error->userFacingError()->message, shapeMessage);
    EXPECT_TRUE(fake.server.requests().isEmpty());
}

namespace {

// Gives the void preflight a bool result so run() can return a value: true means the check
// finished without throwing.
QCoro::Task<bool> preflight(LLMProvider provider, std::optional<QString> host, QString model)
{
    co_await LLMClient::preflightIfNeeded(provider, host, model);
    co_return true;
}

}  // namespace

// Each case answers /api/tags, then checks either that the check passes or which error it raises.
TEST(OllamaPreflight, AsksTheServerForItsModelsAndNamesWhatIsWrong)
{
    // Lists llama3 under its ":latest" tag and qwen2 under "7b"; the second entry has no "model"
    // field.
    const QByteArray tags = R"({"models":[{"name":"llama3:latest","model":"llama3:latest"},{"name":"qwen2:7b"}]})";
    struct Case {
        const char* what;
        QString model;
        QList<FakeResponse> answer;
        std::optional<UserFacingError> expected;  // none: the check passes
    };
    // " llama3 " is trimmed and matched to llama3:latest, and phi3:latest is matched to an
    // untagged phi3. An empty list, a 500 or a non-JSON body lets the check pass. A blank model
    // fails as "(none selected)".
    const Case cases[] = {
        {"listed without its tag", QStringLiteral(" llama3 "), {FakeResponse::json(200, tags)}, std::nullopt},
        {"listed with its tag", QStringLiteral("qwen2:7b"), {FakeResponse::json(200, tags)}, std::nullopt},
        {"installed untagged, asked for with :latest", QStringLiteral("phi3:latest"),
         {FakeResponse::json(200, R"({"models":[{"name":"phi3"}]})")}, std::nullopt},
        {"a server listing no models is left to the request", QStringLiteral("mistral"),
         {FakeResponse::json(200, R"({"models":[]})")}, std::nullopt},
        {"not listed", QStringLiteral("mistral"), {FakeResponse::json(200, tags)},
         UserFacingError::ollamaModelMissing(QStringLiteral("mistral"))},
        {"other tag not listed", QStringLiteral("qwen2:72b"), {FakeResponse::json(200, tags)},
         UserFacingError::ollamaModelMissing(QStringLiteral("qwen2:72b"))},
        {"no model chosen", QStringLiteral("  "), {FakeResponse::json(200, tags)},
         UserFacingError::modelNotAvailable(QStringLiteral("(none selected)"), LLMProvider::ollama)},
        {"server error is left to the request", QStringLiteral("mistral"), {FakeResponse::json(500, "{}")}, std::nullopt},
        {"unreadable list is left to the request", QStringLiteral("mistral"), {FakeResponse::json(200, "<html>")},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeOllama fake;
        fake.server.route("GET", QStringLiteral("/api/tags"), c.answer);
        const Outcome<bool> o = run(preflight(LLMProvider::ollama, fake.host(), c.model));
        if (c.expected) {
            const auto error = o.errorAs<LLMError>();
            ASSERT_TRUE(error && error->isUserActionable());
            EXPECT_EQ(*error->userFacingError(), *c.expected);
        } else {
            EXPECT_EQ(o.value, true);
        }
        // The model list is asked for once in each case, except a blank model, which fails without
        // contacting the server.
        EXPECT_EQ(fake.server.requestsTo("GET", QStringLiteral("/api/tags")).size(), c.model.trimmed().isEmpty() ? 0 : 1);
    }
}

// A refused connection fails the Ollama check as not running. For the cloud providers the check
// passes even with a refusing host and an empty model, so no check is made for them.
TEST(OllamaPreflight, AnUnreachableServerIsNotRunningAndCloudProvidersAreNotChecked)
{
    const QString host = refusingBaseUrl().toString();
    const auto error = run(preflight(LLMProvider::ollama, host, QStringLiteral("llama3"))).errorAs<LLMError>();
    ASSERT_TRUE(error && error->isUserActionable());
    EXPECT_EQ(*error->userFacingError(), UserFacingError::ollamaNotRunning(host));
    for (const LLMProvider cloud : {LLMProvider::openai, LLMProvider::anthropic, LLMProvider::openrouter})
        EXPECT_EQ(run(preflight(cloud, host, QString())).value, true);
}

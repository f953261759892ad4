// The feedback message: e-mail rule, log redaction and blocks, payload and
// the webhook exchange against a fake on 127.0.0.1.

#include "FakeHttpServer.h"
#include "FeedbackMessage.h"
#include "support/FeedbackService.h"
#include "support/LogRedaction.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::waitUntil;

namespace {

using feedback_message::blockText;
using feedback_message::blocksOf;

// The log pieces of logBlocks(), after its heading.
QString joinedLogPieces(const QJsonArray& logBlocks) { return feedback_message::unescapedLog(logBlocks, 1); }

TEST(FeedbackEmail, RuleTable)
{
    const struct {
        QString email;
        bool valid;
    } cases[] = {
        {"ann@example.com", true},
        {"  ann@example.com\n", true},
        {"ann.b+tag@mail.example.org", true},
        {"ann@example.c", false},
        {"ann@example", false},
        {"ann.example.com", false},
        {"", false},
        {" \n ", false},
        {QString(243, 'a') + "@example.com", false},  // 255 characters
        {QString(242, 'a') + "@example.com", true},   // 254
    };
    for (const auto& c : cases)
        EXPECT_EQ(FeedbackService::isValidEmail(c.email), c.valid) << c.email.toStdString();
}

TEST(FeedbackRedaction, RowsTable)
{
    const QString home = QStringLiteral("/home/tester");
    const struct {
        const char* name;
        QString log;
        QString expected;
    } cases[] = {
        {"own home", "open /home/tester/Music/a.wav", "open ~/Music/a.wav"},
        {"other user's home", "open /home/bob/x and '/home/eve'", "open /home/<user>/x and '/home/<user>'"},
        {"removable media", "/media/ann/USB STICK/f and /run/media/ann/Disk/g",
         "/media/<user>/<volume>/f and /run/media/<user>/<volume>/g"},
        {"media root user only", "/run/media/ann", "/run/media/<user>"},
        {"e-mail", "from ann.b@example.co.uk.", "from <email>."},
        {"provider keys", "sk-proj-abcdefgh1234 gsk_ABCDEFGH12 xai-abcdefghij hf_abcdefghijk",
         "<token> <token> <token> <token>"},
        {"short key-like word stays", "sk-abc", "sk-abc"},
        {"google tokens", "ya29.a0AfH6SMBxyz 1//0gABCDEFGHIJ", "<token> <token>"},
        {"bearer", "Authorization: bearer abc.def-123_x", "Authorization: Bearer <token>"},
        {"jwt", "eyJhbGciOiJIUzI1NiJ9.payload", "<jwt>"},
        {"uuid", "id 123e4567-e89b-12d3-a456-426614174000 done", "id <uuid> done"},
        {"hex", "sha 0123456789abcdef0123456789abcdef!", "sha <hex>!"},
        {"content lines gone, empty line kept",
         "a\n[1] Raw transcription: secret words\n\nb Formatted: more\nc", "a\n\nc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogRedaction::redact(c.log, {}, home), c.expected) << c.name;

    EXPECT_EQ(LogRedaction::redact("/x/y", {}, "/"), "/x/y") << "a home of / is not replaced";
}

TEST(FeedbackRedaction, KeychainKeysBecomeTokensWithOrWithoutAPrefix)
{
    const QStringList secrets = {"Zq9PlainKeyNoPrefix77", "sk-ant-longer-key-123456"};
    const QString log = "using Zq9PlainKeyNoPrefix77 and sk-ant-longer-key-123456 and short";
    EXPECT_EQ(LogRedaction::redact(log, secrets, {}), "using <token> and <token> and short");
    EXPECT_EQ(LogRedaction::redact("the word cat", {"cat"}, {}), "the word cat") << "tiny values are not secrets";
}

TEST(FeedbackLogBlocks, CasesTable)
{
    // Not hex, so no redaction row shortens them.
    const QString full(29000, 'x');
    const QString overfull = QString("y") + QString(29000, 'x');
    const struct {
        const char* name;
        QString log;
        int pieces;  // 0: no blocks at all
        QString heading;
    } cases[] = {
        {"empty", "", 0, {}},
        {"blank after redaction", "Raw transcription: x\n  \n", 0, {}},
        {"one piece", "hello", 1, "*Diagnostic log (redacted):*"},
        {"exactly 29,000", full, 10, "*Diagnostic log (redacted) \u2014 10 parts:*"},
        {"29,001", overfull, 10, "*Diagnostic log (redacted) \u2014 10 parts:*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonArray blocks = FeedbackService::logBlocks(c.log, {});
        if (c.pieces == 0) {
            EXPECT_TRUE(blocks.isEmpty());
            continue;
        }
        ASSERT_EQ(blocks.size(), c.pieces + 1);
        EXPECT_EQ(blockText(blocks[0]), c.heading);
    }

    const QString kept = FeedbackService::logPreview(overfull);
    EXPECT_EQ(kept.size(), 29000);
    EXPECT_TRUE(kept.startsWith(FeedbackService::truncationMarker));
    EXPECT_EQ(kept.mid(26), QString(28974, 'x')) << "the newest part is kept";
    EXPECT_EQ(FeedbackService::logPreview("a `b`"), "a 'b'");
}

TEST(FeedbackLogBlocks, EscapedLogNeverExceedsThePieceSizeNorCutsAnEntity)
{
    const QString log = QString(4000, '&') + "<tail>";
    const QJsonArray blocks = FeedbackService::logBlocks(log, {});
    ASSERT_GT(blocks.size(), 2);
    for (qsizetype i = 1; i < blocks.size(); ++i) {
        const QString text = blockText(blocks[i]);
        const QString piece = text.mid(4, text.size() - 8);
        EXPECT_LE(piece.size(), FeedbackService::logChunkLength);
        EXPECT_TRUE(QRegularExpression("^(&amp;|&lt;|&gt;|[a-z])*$").match(piece).hasMatch()) << i;
    }
    EXPECT_EQ(joinedLogPieces(blocks), FeedbackService::logPreview(log));
    EXPECT_TRUE(joinedLogPieces(blocks).endsWith("<tail>"));
}

TEST(FeedbackPayload, BlocksTable)
{
    const struct {
        const char* name;
        FeedbackCategory category;
        QString text;
        std::optional<QString> email;
        std::optional<QString> log;
        int blockCount;
        QString header, body, emailLine;
    } cases[] = {
        {"no log", FeedbackCategory::general, "Nice", std::nullopt, std::nullopt, 3, "General", "Nice",
         "*Email:* Not provided"},
        {"blank e-mail", FeedbackCategory::featureRequest, "x", QString("  \n"), std::nullopt, 3, "Feature Request",
         "x", "*Email:* Not provided"},
        {"escaped text and e-mail", FeedbackCategory::bugReport, "a<b> & c", QString(" a&b@x.io "), std::nullopt, 3,
         "Bug Report", "a&lt;b&gt; &amp; c", "*Email:* a&amp;b@x.io"},
        {"log that redacts to nothing", FeedbackCategory::bugReport, "x", std::nullopt,
         QString("Formatted: only content"), 3, "Bug Report", "x", "*Email:* Not provided"},
        {"one-piece log", FeedbackCategory::bugReport, "x", std::nullopt, QString("line"), 5, "Bug Report", "x",
         "*Email:* Not provided"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonArray blocks = blocksOf(FeedbackService::buildPayload(c.category, c.text, c.email, c.log));
        ASSERT_EQ(blocks.size(), c.blockCount);
        EXPECT_EQ(blocks[0].toObject().value("type").toString(), "header");
        EXPECT_EQ(blockText(blocks[0]), c.header);
        EXPECT_EQ(blockText(blocks[1]), c.body);
        const QJsonArray details = blocks[2].toObject().value("elements").toArray();
        ASSERT_EQ(details.size(), 3);
        EXPECT_EQ(details[0].toObject().value("text").toString(), c.emailLine);
        EXPECT_TRUE(details[1].toObject().value("text").toString().startsWith("*App:* "));
        EXPECT_TRUE(details[2].toObject().value("text").toString().startsWith("*Linux:* "));
        EXPECT_TRUE(details[2].toObject().value("text").toString().contains("kernel"));
    }
}

TEST(FeedbackPayload, LongTextIsCutAfterEscapingButNeverInsideAnEntity)
{
    const QString text = QString(2998, 'a') + "&b";
    const QString body = blockText(blocksOf(FeedbackService::buildPayload(FeedbackCategory::general, text, {}, {}))[1]);
    EXPECT_EQ(body, QString(2998, 'a')) << "the entity would pass 3,000, so it is left out whole";
    const QString plain = QString(3500, 'q');
    EXPECT_EQ(blockText(blocksOf(FeedbackService::buildPayload(FeedbackCategory::general, plain, {}, {}))[1]).size(), 3000);
}

// ---- cooldown and the webhook

class FeedbackSubmitTest : public ::testing::Test {
public:
    void SetUp() override
    {
        FeedbackService::resetCooldownForTesting();
        FeedbackService::setClockForTesting([this] { return now; });
        feedback_message::useWebhookOf(server);
    }
    void TearDown() override
    {
        FeedbackService::setClockForTesting([] { return std::chrono::steady_clock::now(); });
        qunsetenv("WENDLE_FEEDBACK_URL");
    }
    std::optional<FeedbackError> send(std::optional<QString> log = std::nullopt, QStringList secrets = {})
    {
        std::optional<std::optional<FeedbackError>> outcome;
        QCoro::connect(FeedbackService::submit(FeedbackCategory::bugReport, "It broke", QString("a@b.io"), log, secrets),
                       &server, [&](std::optional<FeedbackError> result) { outcome = result; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(std::nullopt);
    }
    void advance(double seconds)
    {
        now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }

    FakeHttpServer server;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
};

TEST_F(FeedbackSubmitTest, SuccessStartsTheCooldownOnTheMonotonicClock)
{
    server.route("POST", "/hook", {FakeResponse::text(204, "")});
    EXPECT_EQ(FeedbackService::remainingCooldownSeconds(), 0);
    EXPECT_FALSE(send().has_value());
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(blocksOf(request.body).size(), 3);

    EXPECT_EQ(FeedbackService::remainingCooldownSeconds(), 300);
    advance(299.5);
    EXPECT_EQ(FeedbackService::remainingCooldownSeconds(), 1);
    advance(0.4);
    const std::optional<FeedbackError> refused = send();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind, FeedbackError::Kind::rateLimited);
    EXPECT_EQ(server.requests().size(), 1) << "nothing is sent within the cooldown";
    advance(0.1);
    EXPECT_EQ(FeedbackService::remainingCooldownSeconds(), 0);
    EXPECT_FALSE(send().has_value());
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(FeedbackSubmitTest, FailuresTable)
{
    const struct {
        const char* name;
        std::function<void(FeedbackSubmitTest&)> arrange;
        FeedbackError::Kind kind;
        int status;
    } cases[] = {
        {"429 is a server error", [](auto& t) { t.server.route("POST", "/hook", {FakeResponse::text(429, "")}); },
         FeedbackError::Kind::serverError, 429},
        {"500", [](auto& t) { t.server.route("POST", "/hook", {FakeResponse::text(500, "")}); },
         FeedbackError::Kind::serverError, 500},
        {"dropped connection", [](auto& t) { t.server.route("POST", "/hook", {FakeResponse::drop()}); },
         FeedbackError::Kind::transport, 0},
        {"no destination", [](auto&) { qputenv("WENDLE_FEEDBACK_URL", ""); }, FeedbackError::Kind::invalidConfiguration, 0},
        {"not a URL", [](auto&) { qputenv("WENDLE_FEEDBACK_URL", "::not a url"); },
         FeedbackError::Kind::invalidConfiguration, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        const std::optional<FeedbackError> failure = send();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, c.kind);
        EXPECT_EQ(failure->status, c.status);
        EXPECT_EQ(FeedbackService::remainingCooldownSeconds(), 0) << "a failure starts no cooldown";
    }
}

TEST_F(FeedbackSubmitTest, TheCooldownIsTestedBeforeTheDestination)
{
    server.route("POST", "/hook", {FakeResponse::text(200, "ok")});
    ASSERT_FALSE(send().has_value());
    qputenv("WENDLE_FEEDBACK_URL", "");
    EXPECT_EQ(send()->kind, FeedbackError::Kind::rateLimited);
    advance(300);
    EXPECT_EQ(send()->kind, FeedbackError::Kind::invalidConfiguration);
}

}  // namespace

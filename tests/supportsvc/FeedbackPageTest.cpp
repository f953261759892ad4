// The feedback page's flow: when the log is read, what the consent sheet's
// choices send, the status line and the form's reset.

#include "FakeHttpServer.h"
#include "FeedbackMessage.h"
#include "base/WendleLog.h"
#include "support/ui/FeedbackPageModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>

using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::waitUntil;

namespace {

using feedback_message::blockText;
using feedback_message::blocksOf;

// The log the message carries after its header, text, details and log heading.
QString sentLog(const QJsonArray& blocks) { return feedback_message::unescapedLog(blocks, 4); }

class FeedbackPageTest : public ::testing::Test {
public:
    void SetUp() override
    {
        FeedbackService::resetCooldownForTesting();
        FeedbackService::setClockForTesting([this] { return now; });
        feedback_message::useWebhookOf(server);
        server.route("POST", "/hook", {FakeResponse::text(200, "ok")});
    }
    void TearDown() override { FeedbackService::setClockForTesting([] { return std::chrono::steady_clock::now(); }); }

    std::unique_ptr<FeedbackPageModel> makePage()
    {
        FeedbackPageModel::Options options;
        options.readLog = [this]() -> std::optional<QString> {
            ++logReads;
            return log;
        };
        options.loadSecrets = [] { return QStringList{"PlainSecretValue42"}; };
        options.resetDelay = std::chrono::milliseconds(60);
        options.tick = std::chrono::milliseconds(10);
        return std::make_unique<FeedbackPageModel>(options);
    }
    void fill(FeedbackPageModel& page, FeedbackCategory category, bool attachLog = true)
    {
        page.setCategory(int(category));
        page.setAttachLog(attachLog);
        page.setFeedbackText("  Something happened  ");
        page.setEmail("ann@example.com");
    }
    bool submitAndWait(FeedbackPageModel& page)
    {
        int finished = 0;
        const auto connection = QObject::connect(&page, &FeedbackPageModel::submissionFinished, [&] { ++finished; });
        page.submitFeedback();
        const bool done = waitUntil([&] { return finished == 1; });
        QObject::disconnect(connection);
        return done;
    }

    FakeHttpServer server;
    std::optional<QString> log = QStringLiteral("[10:00] started\n[10:01] key PlainSecretValue42 <used> & `done`\n");
    std::atomic<int> logReads{0};
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
};

TEST_F(FeedbackPageTest, TheLogIsReadOnlyForABugReportWithTheSwitchOn)
{
    const struct {
        const char* name;
        FeedbackCategory category;
        bool attachLog;
    } sentAtOnce[] = {
        {"general", FeedbackCategory::general, true},
        {"feature request", FeedbackCategory::featureRequest, true},
        {"bug report, switch off", FeedbackCategory::bugReport, false},
    };
    for (const auto& c : sentAtOnce) {
        SCOPED_TRACE(c.name);
        FeedbackService::resetCooldownForTesting();
        auto page = makePage();
        fill(*page, c.category, c.attachLog);
        const qsizetype before = server.requests().size();
        ASSERT_TRUE(submitAndWait(*page));
        EXPECT_EQ(logReads, 0);
        ASSERT_EQ(server.requests().size(), before + 1);
        EXPECT_EQ(blocksOf(server.requests().last().body).size(), 3) << "no log block";
        EXPECT_EQ(blockText(blocksOf(server.requests().last().body)[1]), "Something happened");
    }

    auto page = makePage();
    fill(*page, FeedbackCategory::bugReport, true);
    page->submitFeedback();
    ASSERT_TRUE(waitUntil([&] { return page->hasPendingConsent(); }));
    EXPECT_EQ(logReads, 1);
    EXPECT_EQ(page->state(), FeedbackPageModel::State::idle) << "the state waits for the user's choice";
    EXPECT_EQ(server.requests().size(), 3) << "nothing leaves before the choice";
    EXPECT_TRUE(page->consentPreview().contains("key <token> <used> & 'done'")) << page->consentPreview().toStdString();
    EXPECT_FALSE(page->consentPreview().contains("PlainSecretValue42"));
}

TEST_F(FeedbackPageTest, ConsentChoicesTable)
{
    const struct {
        const char* name;
        void (FeedbackPageModel::*choice)();
        bool sends;
        bool withLog;
        FeedbackPageModel::State after;
    } cases[] = {
        {"cancel", &FeedbackPageModel::cancelConsent, false, false, FeedbackPageModel::State::idle},
        {"sheet closed otherwise", &FeedbackPageModel::dismissConsent, false, false, FeedbackPageModel::State::error},
        {"send without log", &FeedbackPageModel::sendWithoutLog, true, false, FeedbackPageModel::State::success},
        {"send with log", &FeedbackPageModel::sendWithLog, true, true, FeedbackPageModel::State::success},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackService::resetCooldownForTesting();
        auto page = makePage();
        fill(*page, FeedbackCategory::bugReport);
        // A status line already showing: an earlier failed send.
        qputenv("WENDLE_FEEDBACK_URL", "");
        page->setAttachLog(false);
        ASSERT_TRUE(submitAndWait(*page));
        ASSERT_EQ(page->state(), FeedbackPageModel::State::error);
        feedback_message::useWebhookOf(server);
        page->setAttachLog(true);

        page->submitFeedback();
        ASSERT_TRUE(waitUntil([&] { return page->hasPendingConsent(); }));
        const QString preview = page->consentPreview();
        const qsizetype before = server.requests().size();
        int finished = 0;
        const auto connection =
            QObject::connect(page.get(), &FeedbackPageModel::submissionFinished, [&] { ++finished; });
        const auto disconnect = qScopeGuard([&] { QObject::disconnect(connection); });
        (page.get()->*c.choice)();
        EXPECT_FALSE(page->hasPendingConsent());
        if (!c.sends) {
            EXPECT_EQ(server.requests().size(), before);
            EXPECT_EQ(page->state(), c.after);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
        EXPECT_EQ(page->state(), c.after);
        ASSERT_EQ(server.requests().size(), before + 1);
        const QJsonArray blocks = blocksOf(server.requests().last().body);
        if (!c.withLog) {
            EXPECT_EQ(blocks.size(), 3);
            continue;
        }
        EXPECT_EQ(sentLog(blocks), preview) << "exactly the preview is sent";
        EXPECT_FALSE(server.requests().last().body.contains("PlainSecretValue42"));
    }
}

TEST_F(FeedbackPageTest, AMissingOrEmptyLogIsSentAtOnceWithoutTheSheet)
{
    for (const std::optional<QString>& missing : {std::optional<QString>(), std::optional<QString>(QString())}) {
        FeedbackService::resetCooldownForTesting();
        log = missing;
        auto page = makePage();
        fill(*page, FeedbackCategory::bugReport);
        ASSERT_TRUE(submitAndWait(*page));
        EXPECT_FALSE(page->hasPendingConsent());
        EXPECT_EQ(blocksOf(server.requests().last().body).size(), 3);
    }
}

TEST_F(FeedbackPageTest, SubmitButtonAndFieldLimits)
{
    auto page = makePage();
    const struct {
        const char* name;
        FeedbackCategory category;
        QString text, email;
        bool disabled;
    } cases[] = {
        {"blank text", FeedbackCategory::general, " \n\t", "", true},
        {"general without e-mail", FeedbackCategory::general, "hi", "", false},
        {"feature request, invalid e-mail", FeedbackCategory::featureRequest, "hi", "nope", false},
        {"bug report without e-mail", FeedbackCategory::bugReport, "hi", "", true},
        {"bug report, invalid e-mail", FeedbackCategory::bugReport, "hi", "a@b", true},
        {"bug report, valid e-mail", FeedbackCategory::bugReport, "hi", "a@b.io", false},
    };
    for (const auto& c : cases) {
        page->setCategory(int(c.category));
        page->setFeedbackText(c.text);
        page->setEmail(c.email);
        EXPECT_EQ(page->isSubmitDisabled(), c.disabled) << c.name;
    }

    page->setFeedbackText(QString(2100, 'w'));
    EXPECT_EQ(page->feedbackText().size(), 2000);
    EXPECT_EQ(page->counterText(), "2000/2000");
    page->setFeedbackText(QString(1800, 'w'));
    EXPECT_FALSE(page->counterWarning());
    page->setFeedbackText(QString(1801, 'w'));
    EXPECT_TRUE(page->counterWarning());
    page->setEmail(QString(300, 'e'));
    EXPECT_EQ(page->email().size(), 254);

    page->setCategory(int(FeedbackCategory::bugReport));
    page->setAttachLog(false);
    page->setCategory(int(FeedbackCategory::general));
    EXPECT_FALSE(page->attachLog()) << "leaving bug report keeps the switch";
    page->setCategory(int(FeedbackCategory::bugReport));
    EXPECT_TRUE(page->attachLog()) << "bug report turns it on again";
}

TEST_F(FeedbackPageTest, SuccessResetsTheFormUnlessTheUserTypes)
{
    auto page = makePage();
    fill(*page, FeedbackCategory::featureRequest);
    ASSERT_TRUE(submitAndWait(*page));
    EXPECT_EQ(page->statusText(), "Thanks for your feedback!");
    ASSERT_TRUE(waitUntil([&] { return page->state() == FeedbackPageModel::State::idle; }));
    EXPECT_EQ(page->category(), int(FeedbackCategory::general));
    EXPECT_TRUE(page->feedbackText().isEmpty());
    EXPECT_TRUE(page->email().isEmpty());

    FeedbackService::resetCooldownForTesting();
    fill(*page, FeedbackCategory::featureRequest);
    ASSERT_TRUE(submitAndWait(*page));
    page->setFeedbackText("more to say");
    EXPECT_EQ(page->state(), FeedbackPageModel::State::idle);
    // Well past the reset delay, the typed text is still there.
    ASSERT_FALSE(waitUntil([&] { return page->feedbackText().isEmpty(); }, std::chrono::milliseconds(200)));
    EXPECT_EQ(page->category(), int(FeedbackCategory::featureRequest));

    // A new submission after a success keeps the form, whatever its outcome.
    FeedbackService::resetCooldownForTesting();
    ASSERT_TRUE(submitAndWait(*page));
    ASSERT_TRUE(submitAndWait(*page));
    ASSERT_EQ(page->state(), FeedbackPageModel::State::rateLimited);
    ASSERT_FALSE(waitUntil([&] { return page->feedbackText().isEmpty(); }, std::chrono::milliseconds(200)));
}

TEST_F(FeedbackPageTest, RefusalShowsTheCountdownAndErrorsTheirMessages)
{
    auto page = makePage();
    fill(*page, FeedbackCategory::general);
    ASSERT_TRUE(submitAndWait(*page));
    now += std::chrono::seconds(25);
    ASSERT_TRUE(submitAndWait(*page));
    EXPECT_EQ(page->state(), FeedbackPageModel::State::rateLimited);
    EXPECT_EQ(page->statusText(), "Please wait 4m 35s before submitting again.");
    now += std::chrono::seconds(275);
    EXPECT_TRUE(waitUntil([&] { return page->state() == FeedbackPageModel::State::idle; }));

    server.route("POST", "/hook", {FakeResponse::text(429, "")});
    ASSERT_TRUE(submitAndWait(*page));
    EXPECT_EQ(page->statusText(), "Couldn't send feedback. Check your internet connection and try again.");
    qputenv("WENDLE_FEEDBACK_URL", "");
    ASSERT_TRUE(submitAndWait(*page));
    EXPECT_EQ(page->statusText(), "This build of Wendle doesn't offer sending feedback.");

    EXPECT_EQ(FeedbackPageModel::cooldownFormatted(45), "45s");
    EXPECT_EQ(FeedbackPageModel::cooldownFormatted(60), "1m 0s");
    EXPECT_EQ(FeedbackPageModel::cooldownFormatted(299), "4m 59s");
}

// A build without a feedback address (the packaged one) offers no form: the
// page says so once, and nothing can be submitted. With an address the form
// is there and sends.
TEST_F(FeedbackPageTest, ABuildWithoutAnAddressSaysItDoesNotOfferFeedback)
{
    const struct {
        const char* name;
        const char* address;  // null: the fake webhook
        bool offered;
        qsizetype sent;
    } cases[] = {
        {"no address", "", false, 0},
        {"an address that names no host", "http:///hook", false, 0},
        {"the webhook", nullptr, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackService::resetCooldownForTesting();
        if (c.address)
            qputenv("WENDLE_FEEDBACK_URL", c.address);
        else
            feedback_message::useWebhookOf(server);
        auto page = makePage();
        EXPECT_EQ(page->offered(), c.offered);
        fill(*page, FeedbackCategory::general);
        EXPECT_EQ(page->isSubmitDisabled(), !c.offered);
        const qsizetype before = server.requests().size();
        int finished = 0;
        QObject::connect(page.get(), &FeedbackPageModel::submissionFinished, [&] { ++finished; });
        page->submitFeedback();
        if (c.offered) {
            ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
        }
        EXPECT_EQ(server.requests().size(), before + c.sent);
        EXPECT_EQ(page->state(), c.offered ? FeedbackPageModel::State::success : FeedbackPageModel::State::idle);
    }
}

TEST(FeedbackLogFile, APlantedLinkOrAReplacedFileAtTheLogPathIsNeverRead)
{
    const QDir scratch(wendle::test::scratchDir());
    const QString secret = scratch.filePath("other-file");
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's secrets\n");
    }
    const QString linked = scratch.filePath("linked.log");
    ASSERT_TRUE(QFile::link(secret, linked));
    WendleLog::setPath(linked);
    WendleLog::log("[Test] a message");
    EXPECT_FALSE(WendleLog::tail(65536).has_value()) << "the link is never followed";

    // The file this launch started, then swapped for a link under its name.
    const QString own = scratch.filePath("own.log");
    WendleLog::setPath(own);
    WendleLog::log("[Test] mine");
    EXPECT_TRUE(WendleLog::tail(65536)->contains("[Test] mine"));
    ASSERT_TRUE(QFile::rename(own, scratch.filePath("moved.log")));
    ASSERT_TRUE(QFile::link(secret, own));
    EXPECT_FALSE(WendleLog::tail(65536).has_value());
    ASSERT_TRUE(QFile::remove(own));
    {
        QFile f(own);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a different file\n");
    }
    EXPECT_FALSE(WendleLog::tail(65536).has_value()) << "only the file the log has open";
}

}  // namespace

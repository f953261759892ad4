// The research page over HTTP against a fake research service on 127.0.0.1,
// announcing completions at a fake notification server on the test's private
// session bus.
#include "../platform/desktop/FakeNotificationServer.h"
#include "FakeHttpServer.h"
#include "platform/desktop/FreedesktopNotifications.h"
#include "research/AgentConfig.h"
#include "research/ui/ResearchPageModel.h"
#include "support/TestSupport.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::waitUntil;

namespace {

const QString listPath = QStringLiteral("/v1/research");

// Builds one job object as raw JSON text. The goal is always "Goal " followed by the id, which the
// notice body check relies on. An error key is added only when error is non-null. The report is
// pasted in unescaped, so it must already be valid JSON string content.
QByteArray jobJson(const char* id, const char* status, const char* report, double updatedAt,
                   const char* error = nullptr)
{
    QByteArray json = QByteArray(R"({"id": ")") + id + R"(", "goal": "Goal )" + id + R"(", "model": "m", "status": ")" +
                      status + R"(", "report": ")" + report + R"(", "stepCount": 3, "costUSD": 0.25, "createdAt": 1, "updatedAt": )" +
                      QByteArray::number(updatedAt);
    if (error)
        json += QByteArray(R"(, "error": ")") + error + '"';
    return json + '}';
}

// Wraps the given job objects in the {"jobs": [...]} envelope and serves them with status 200.
FakeResponse listOf(const QList<QByteArray>& jobs)
{
    return FakeResponse::json(200, "{\"jobs\": [" + jobs.join(", ") + "]}");
}

class ResearchEndToEnd : public testing::Test {
protected:
    // The fake notification server must be listening before any page can post a notice, so a
    // failed start aborts the test here.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // A page over the real client at the fake service, polling quickly.
    std::unique_ptr<ResearchPageModel> page()
    {
        AgentConfig config;
        // Only the proxy address is set, which points the page's real client at the fake service's
        // base URL.
        config.proxyURLString = service.baseUrl().toString();
        auto model = std::make_unique<ResearchPageModel>(
            [this, config] { return ResearchJobService::fromConfig(config, &network, &notifications); });
        // A 30 ms interval lets several polls run within the waits below.
        model->setPollInterval(std::chrono::milliseconds(30));
        return model;
    }

    // Waits for `count` more list requests than now.
    void waitForPolls(qsizetype count)
    {
        // The target is taken before waiting, so the count is relative to the requests already
        // seen.
        const qsizetype target = service.requestsTo("GET", listPath).size() + count;
        ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", listPath).size() >= target; }));
    }

    FakeNotificationServer server;
    FreedesktopNotifications notifications;
    FakeHttpServer service;
    QNetworkAccessManager network;
};

TEST_F(ResearchEndToEnd, ACompletedJobIsAnnouncedOnceAndItsTableShows)
{
    // The \n sequences are JSON escapes that the client decodes into newlines. The parser
    // therefore sees a summary line, a blank line and a two-column table whose only row has two
    // cells.
    const char* report = R"(Summary line\n\n| Reader | Price |\n|---|---|\n| **Kobo** | $99 |)";
    // Across the three scripted answers, job-1 goes from queued to running to completed. Job-2
    // ends failed with an error text.
    service.route("GET", listPath,
                  {listOf({jobJson("job-1", "queued", "", 1), jobJson("job-2", "running", "", 1)}),
                   listOf({jobJson("job-1", "running", "", 2), jobJson("job-2", "running", "", 1)}),
                   listOf({jobJson("job-1", "completed", report, 3),
                           jobJson("job-2", "failed", "", 2, "The model refused")})});
    auto model = page();
    model->pageShown();
    model->setSelectedId("job-1");
    // Waits until the completed report has become blocks. The five further polls give a completion
    // that is seen again the chance to post a second notice.
    ASSERT_TRUE(waitUntil([&] { return !model->detail().value("blocks").toList().isEmpty(); }));
    waitForPolls(5);

    ASSERT_EQ(server.notices().size(), 1) << "one notice for the one completion, however often it is seen";
    EXPECT_EQ(server.notices().first().summary, "Research ready");
    EXPECT_EQ(server.notices().first().body, "Goal job-1");

    const QVariantList blocks = model->detail().value("blocks").toList();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks.at(0).toMap().value("kind").toString(), "text");
    EXPECT_EQ(blocks.at(0).toMap().value("text").toString(), "Summary line\n") << "text blocks keep their blank lines";
    EXPECT_EQ(blocks.at(1).toMap().value("kind").toString(), "table");

    // The failed job shows its error and was never announced.
    model->setSelectedId("job-2");
    // Switching the selection updates the detail at once. No wait is needed, because job-2 is
    // already in the list.
    EXPECT_EQ(model->detail().value("errorText").toString(), "The model refused");
    EXPECT_TRUE(model->connectionError().isEmpty());
}

TEST_F(ResearchEndToEnd, AServiceThatStopsAnsweringKeepsTheListAndSaysSo)
{
    service.route("GET", listPath,
                  {listOf({jobJson("job-1", "running", "", 1)}), FakeResponse::json(500, R"({"error": "boom"})")});
    auto model = page();
    model->pageShown();
    ASSERT_TRUE(waitUntil([&] { return !model->connectionError().isEmpty(); }));
    // After the 500 answer, the page shows the service's fixed unreachable message rather than the
    // body's own error text.
    EXPECT_EQ(model->connectionError(), ResearchJobService::unreachableMessage);
    EXPECT_EQ(model->jobs().size(), 1) << "the list stays";
    EXPECT_TRUE(server.notices().isEmpty());
}

}  // namespace

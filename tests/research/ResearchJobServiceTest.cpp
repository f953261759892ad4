/*
 * Tests ResearchJobService against ScriptedResearchAPI. The tests cover when a refresh announces a
 * job, how a failed or out-of-order refresh leaves the list, when actions trigger a refresh, how a
 * config becomes a service, and how notices reach a fake notification server. The fixture builds a
 * service whose announce callback records job ids in announced. refresh() drives one refreshList
 * coroutine to its end by spinning the event loop inside waitUntil. Each non-held refresh consumes
 * the next scripted list answer, so tests queue answers with answerLists before they refresh.
 */
#include "../platform/desktop/FakeNotificationServer.h"
#include "ScriptedResearchAPI.h"
#include "platform/desktop/FreedesktopNotifications.h"
#include "research/AgentConfig.h"
#include "research/ResearchJobService.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using wendle::test::waitUntil;
using Status = ResearchJob::Status;

namespace {

class ResearchJobServiceTest : public testing::Test {
protected:
    // The service shares the api pointer, so answers scripted through api reach it. The callback
    // appends each announced job's id.
    ResearchJobServiceTest()
        : api(std::make_shared<ScriptedResearchAPI>())
        , service(api, "claude-sonnet-5-5", [this](const ResearchJob& job) { announced << job.id; })
    {
    }

    // Runs one refresh to its end.
    void refresh()
    {
        bool done = false;
        // QCoro::connect runs the lambda when the task finishes, with qApp as its context. done is
        // local, so the wait must complete before this function returns.
        QCoro::connect(service.refreshList(), qApp, [&done] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    std::shared_ptr<ScriptedResearchAPI> api;
    ResearchJobService service;
    QStringList announced;
};

// A job is announced only when it is completed now and an earlier refresh saw it either unfinished
// or with an older stamp. A job first met already completed is never announced, and neither is a
// job that merely reappears unchanged after leaving the list. Failed and cancelled jobs are never
// announced.
TEST_F(ResearchJobServiceTest, AnnouncesAJobOnceWhenAnEarlierRefreshSawItUnfinished)
{
    const struct {
        const char* name;
        QList<QList<ResearchJob>> refreshes;
        QStringList expected;
    } cases[] = {
        {"first refresh announces nothing", {{researchJob("a", Status::completed)}}, {}},
        {"queued, running, completed",
         {{researchJob("a", Status::queued)}, {researchJob("a", Status::running)}, {researchJob("a", Status::completed)}},
         {"a"}},
        {"completed, still completed", {{researchJob("a", Status::running)}, {researchJob("a", Status::completed)},
                                        {researchJob("a", Status::completed)}}, {"a"}},
        {"new stamp while completed",
         {{researchJob("a", Status::completed, 1)}, {researchJob("a", Status::completed, 2)}}, {"a"}},
        {"completed, running, completed",
         {{researchJob("a", Status::completed)}, {researchJob("a", Status::running)}, {researchJob("a", Status::completed)}},
         {"a"}},
        {"failed and cancelled never",
         {{researchJob("a", Status::running), researchJob("b", Status::running)},
          {researchJob("a", Status::failed), researchJob("b", Status::cancelled)}},
         {}},
        {"first seen completed never", {{researchJob("a", Status::running)},
                                         {researchJob("a", Status::running), researchJob("b", Status::completed)}}, {}},
        {"leaves and returns unchanged",
         {{researchJob("a", Status::completed)}, {}, {researchJob("a", Status::completed)}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh api and a fresh service, so no seen state or leftover answer
        // carries over from one case to the next.
        api = std::make_shared<ScriptedResearchAPI>();
        announced.clear();
        ResearchJobService fresh(api, "m", [this](const ResearchJob& job) { announced << job.id; });
        for (const QList<ResearchJob>& jobs : c.refreshes) {
            api->answerLists(jobs);
            bool done = false;
            QCoro::connect(fresh.refreshList(), qApp, [&done] { done = true; });
            ASSERT_TRUE(waitUntil([&] { return done; }));
        }
        EXPECT_EQ(announced, c.expected);
        // After every case, the service's list equals the last refresh's answer, even when that
        // answer is empty.
        EXPECT_EQ(fresh.jobs(), c.refreshes.last());
    }
}

TEST_F(ResearchJobServiceTest, AFailedRefreshKeepsTheListAndSaysSo)
{
    api->answerLists({researchJob("a", Status::running)});
    refresh();
    ASSERT_EQ(service.jobs().size(), 1);
    int changes = 0;
    // changes counts jobsChanged only from this point on. Both the failed refresh and the
    // identical later list must leave it at zero.
    QObject::connect(&service, &ResearchJobService::jobsChanged, [&changes] { ++changes; });

    api->failNextList();
    refresh();
    EXPECT_EQ(service.jobs().size(), 1);
    EXPECT_EQ(service.connectionError(), ResearchJobService::unreachableMessage);

    api->answerLists({researchJob("a", Status::running)});
    refresh();
    // A later successful refresh clears the connection error again.
    EXPECT_FALSE(service.connectionError().has_value());
    EXPECT_EQ(changes, 0) << "the same list again is no change";
}

TEST_F(ResearchJobServiceTest, AnOlderReplyFinishingLastNeverRollsTheListBack)
{
    api->answerLists({researchJob("a", Status::running)});
    refresh();
    // With holdLists set, both refreshes below stay suspended inside list() until the test
    // releases them by index.
    api->holdLists = true;
    bool olderDone = false;
    bool newerDone = false;
    QCoro::connect(service.refreshList(), qApp, [&] { olderDone = true; });
    QCoro::connect(service.refreshList(), qApp, [&] { newerDone = true; });
    // Both refreshes must have reached the api before either is released, otherwise the release
    // order would not be under the test's control.
    ASSERT_EQ(api->held.size(), 2u);

    // The newer call, at index 1, is answered first, with completed at stamp 2. The older call
    // then answers running at stamp 1. The list must stay completed, and the job is still
    // announced exactly once.
    api->release(1, {researchJob("a", Status::completed, 2)});
    ASSERT_TRUE(waitUntil([&] { return newerDone; }));
    api->release(0, {researchJob("a", Status::running, 1)});
    ASSERT_TRUE(waitUntil([&] { return olderDone; }));

    EXPECT_EQ(service.jobs().first().status, Status::completed);
    EXPECT_EQ(announced, QStringList{"a"});
}

TEST_F(ResearchJobServiceTest, ActionsRefreshOnlyAfterSuccess)
{
    api->answerLists({researchJob("new-job", Status::queued)});
    QString id;
    bool done = false;
    // The lambda is a coroutine so the test can co_await the service from plain code. done marks
    // that it got past the await.
    auto submitted = [&]() -> QCoro::Task<void> {
        id = co_await service.submit("Goal");
        done = true;
    };
    QCoro::connect(submitted(), qApp, [] {});
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(id, "new-job");
    // The model given to the service constructor is forwarded with the goal in each submit.
    EXPECT_EQ(api->actions, QStringList{"submit:Goal:claude-sonnet-5-5"});
    EXPECT_EQ(service.jobs().size(), 1) << "the new job is listed before submit returns";
    // Exactly one list call has run: the refresh after the successful submit, which consumed the
    // answer queued above.
    EXPECT_EQ(api->listCalls, 1);

    api->failNextAction();
    bool threw = false;
    done = false;
    auto failing = [&]() -> QCoro::Task<void> {
        try {
            co_await service.followUp("new-job", "Why?");
        } catch (const ResearchAPIError& error) {
            // failNextAction makes the scripted action throw an http error with status 500, which
            // the service must let through with its kind and status intact.
            threw = error.kind() == ResearchAPIError::Kind::http && error.status() == 500;
        }
        done = true;
    };
    QCoro::connect(failing(), qApp, [] {});
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(threw);
    EXPECT_EQ(api->listCalls, 1) << "no refresh after a failure";
}

// fromConfig returns null for a non-http scheme and for an empty address. An http address yields a
// service.
TEST(ResearchJobServiceConfig, NeedsAnHttpProxyAddress)
{
    QNetworkAccessManager network;
    AgentConfig config;
    for (const QString& text : {QString("ftp://proxy.test"), QString("")}) {
        config.proxyURLString = text;
        EXPECT_EQ(ResearchJobService::fromConfig(config, &network, nullptr), nullptr) << text.toStdString();
    }
    config.proxyURLString = "http://127.0.0.1:1";
    EXPECT_NE(ResearchJobService::fromConfig(config, &network, nullptr), nullptr);
}

TEST(ResearchNotice, ReachesTheDesktopNotificationServer)
{
    FakeNotificationServer server;
    ASSERT_TRUE(server.start());
    FreedesktopNotifications notifications;
    // postNotification is static and takes the notifier directly, so no service is needed. The
    // notice body is the job's goal.
    ResearchJobService::postNotification(notifications, researchJob("job-1", Status::completed));
    ASSERT_TRUE(waitUntil([&] { return !server.notices().isEmpty(); }));
    EXPECT_EQ(server.notices().first().summary, "Research ready");
    EXPECT_EQ(server.notices().first().body, "Goal of job-1");
}

// A later notice for the same job takes the shown one's place; another job
// gets a notice of its own.
TEST(ResearchNotice, ALaterNoticeForTheSameJobReplacesTheEarlier)
{
    FakeNotificationServer server;
    ASSERT_TRUE(server.start());
    FreedesktopNotifications notifications;
    ResearchJobService::postNotification(notifications, researchJob("job-1", Status::completed));
    // Waiting until the notifier reports one pending notice ensures the first post is settled
    // before the second post for job-1 is sent.
    ASSERT_TRUE(waitUntil([&] { return server.notices().size() == 1 && notifications.pendingCount() == 1; }));
    ResearchJobService::postNotification(notifications, researchJob("job-1", Status::completed, 2));
    ASSERT_TRUE(waitUntil([&] { return server.notices().size() == 2; }));
    ResearchJobService::postNotification(notifications, researchJob("job-2", Status::completed));
    ASSERT_TRUE(waitUntil([&] { return server.notices().size() == 3 && notifications.pendingCount() == 2; }));
    // The repeat for job-1 carries the first notice's id, while job-2's notice gets a different
    // id. That leaves two pending, one per job.
    EXPECT_EQ(server.notices().at(1).id, server.notices().at(0).id);
    EXPECT_NE(server.notices().at(2).id, server.notices().at(0).id);
}

}  // namespace

/*
 * Drives HTTPResearchAPI against FakeHttpServer. Each API call is a QCoro task. run starts it
 * through collect, which stores the value or the ResearchAPIError or ResearchDecodeError it
 * throws, and waits up to 15 s on the event loop until done is set. runVoid adapts tasks without a
 * value so they report true. The tests check paths built from the base URL, request bodies and
 * headers, encoding of job ids, mapping of statuses to errors, decoding of a list as a whole, and
 * silence becoming unreachable.
 */
#include "FakeHttpServer.h"
#include "research/HTTPResearchAPI.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using wendle::test::FakeHttpServer;
using wendle::test::FakeResponse;
using wendle::test::waitUntil;

namespace {

// Its id holds a slash and a space, and the test reads that id back.
const QByteArray oneJob = R"({"jobs": [{"id": "a/b c", "goal": "g", "model": "m", "status": "completed",
    "report": "", "stepCount": 1, "costUSD": 0, "createdAt": 1, "updatedAt": 2}]})";

// Runs a task to its end on the event loop and hands back its value or the
// error it threw.
template<typename T>
struct Outcome {
    std::optional<T> value;
    std::optional<ResearchAPIError> apiError;
    // Only whether a decode error happened is checked, so a flag is enough.
    bool decodeError = false;
    bool done = false;
};

template<typename T>
QCoro::Task<void> collect(std::function<QCoro::Task<T>()> start, Outcome<T>* outcome)
{
    try {
        T value = co_await start();
        outcome->value = std::move(value);
    } catch (const ResearchAPIError& e) {
        outcome->apiError = e;
    } catch (const ResearchDecodeError&) {
        outcome->decodeError = true;
    }
    // Any other exception leaves collect before this line, so done stays false and run's wait
    // fails after 15 s.
    outcome->done = true;
}

template<typename T>
Outcome<T> run(std::function<QCoro::Task<T>()> start)
{
    Outcome<T> outcome;
    // outcome lives on run's stack and is written by the task. run does not return before done is
    // set or the wait ends.
    QCoro::connect(collect<T>(std::move(start), &outcome), qApp, [] {});
    EXPECT_TRUE(waitUntil([&] { return outcome.done; }, std::chrono::seconds(15)));
    return outcome;
}

// Turns a Task<void> into a Task<bool>, so run<bool> can collect it. True means the call finished
// without throwing.
QCoro::Task<bool> finishing(std::function<QCoro::Task<void>()> start)
{
    co_await start();
    co_return true;
}

Outcome<bool> runVoid(std::function<QCoro::Task<void>()> start)
{
    return run<bool>([start] { return finishing(start); });
}

class HTTPResearchAPITest : public testing::Test {
protected:
    // Keeps the server's host and port and replaces its path with the given base.
    HTTPResearchAPI apiAt(const QString& path, std::chrono::milliseconds timeout = HTTPResearchAPI::defaultTimeout)
    {
        QUrl base = server.baseUrl();
        base.setPath(path);
        return HTTPResearchAPI(base, &network, timeout);
    }

    FakeHttpServer server;
    QNetworkAccessManager network;
};

TEST_F(HTTPResearchAPITest, ListPathsFollowTheBaseURL)
{
    server.setFallback([](const auto&) { return FakeResponse::json(200, R"({"jobs": []})"); });
    // "" and "/" must both give /v1/research, and "/proxy" and "/proxy/" must both give
    // /proxy/v1/research, with no doubled slash.
    for (const QString& base : {QString(""), QString("/"), QString("/proxy"), QString("/proxy/")}) {
        HTTPResearchAPI api = apiAt(base);
        EXPECT_TRUE(run<QList<ResearchJob>>([&] { return api.list(); }).value.has_value());
    }
    ASSERT_EQ(server.requests().size(), 4);
    EXPECT_EQ(server.requests()[0].path, "/v1/research");
    EXPECT_EQ(server.requests()[1].path, "/v1/research");
    EXPECT_EQ(server.requests()[2].path, "/proxy/v1/research");
    EXPECT_EQ(server.requests()[3].path, "/proxy/v1/research");
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_FALSE(request.hasHeader("content-type"));
    }
}

TEST_F(HTTPResearchAPITest, SubmitSendsGoalAndModelAndReadsTheId)
{
    // The four responses answer the four submits in order. A string id gives "job-7", a numeric id
    // or an array body gives an empty string, and a body that is not JSON gives a decode error.
    server.route("POST", "/v1/research",
                 {FakeResponse::json(201, R"({"id": "job-7"})"), FakeResponse::json(200, R"({"id": 7})"),
                  FakeResponse::json(200, R"(["job"])"), FakeResponse::text(200, "not json")});
    HTTPResearchAPI api = apiAt("");
    auto submit = [&] { return api.submit("Find the best books", "claude-sonnet-5-5"); };
    EXPECT_EQ(run<QString>(submit).value, QString("job-7"));
    EXPECT_EQ(run<QString>(submit).value, QString(""));
    EXPECT_EQ(run<QString>(submit).value, QString(""));
    EXPECT_TRUE(run<QString>(submit).decodeError);

    // Only the first request's header and body are checked.
    const auto& first = server.requests().first();
    EXPECT_EQ(first.header("content-type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(first.body).object();
    EXPECT_EQ(body.value("goal").toString(), "Find the best books");
    EXPECT_EQ(body.value("model").toString(), "claude-sonnet-5-5");
}

TEST_F(HTTPResearchAPITest, JobIdsStayOneEncodedPathSegment)
{
    server.setFallback([](const auto&) { return FakeResponse::json(204, ""); });
    HTTPResearchAPI api = apiAt("/proxy");
    EXPECT_TRUE(runVoid([&] { return api.followUp("a/b c", "Why?"); }).value.has_value());
    EXPECT_TRUE(runVoid([&] { return api.cancel("a/b c"); }).value.has_value());
    ASSERT_EQ(server.requests().size(), 2);
    // rawTarget keeps the bytes sent. "/" becomes %2F and the space %20, so "a/b c" stays one path
    // segment.
    EXPECT_EQ(server.requests()[0].rawTarget, "/proxy/v1/research/a%2Fb%20c/followup");
    EXPECT_EQ(QJsonDocument::fromJson(server.requests()[0].body).object().value("text").toString(), "Why?");
    EXPECT_EQ(server.requests()[1].rawTarget, "/proxy/v1/research/a%2Fb%20c/cancel");
    EXPECT_EQ(server.requests()[1].method, "POST");
    // cancel posts with no body and no content-type.
    EXPECT_FALSE(server.requests()[1].hasHeader("content-type"));
    EXPECT_TRUE(server.requests()[1].body.isEmpty());
}

TEST_F(HTTPResearchAPITest, StatusesMapToTheirErrors)
{
    const struct {
        FakeResponse response;
        ResearchAPIError::Kind kind;
        int status;
    } cases[] = {
        {FakeResponse::json(404, "{}"), ResearchAPIError::Kind::notFound, 404},
        {FakeResponse::json(500, "{}"), ResearchAPIError::Kind::http, 500},
        {FakeResponse::json(302, ""), ResearchAPIError::Kind::http, 302},
        {FakeResponse::drop(), ResearchAPIError::Kind::unreachable, 0},
    };
    for (const auto& c : cases) {
        // The route is set again for each case, so each one gets its own response.
        server.route("POST", "/v1/research/j/followup", {c.response});
        HTTPResearchAPI api = apiAt("");
        const Outcome<bool> outcome = runVoid([&] { return api.followUp("j", "x"); });
        ASSERT_TRUE(outcome.apiError.has_value()) << c.status;
        EXPECT_EQ(outcome.apiError->kind(), c.kind);
        EXPECT_EQ(outcome.apiError->status(), c.status);
    }
}

TEST_F(HTTPResearchAPITest, ListDecodesOrFailsWhole)
{
    // The second answer's only job lacks every field, so the whole list fails to decode rather
    // than coming back partial.
    server.route("GET", "/v1/research", {FakeResponse::json(200, oneJob), FakeResponse::json(200, R"({"jobs": [{}]})")});
    HTTPResearchAPI api = apiAt("");
    const auto good = run<QList<ResearchJob>>([&] { return api.list(); });
    ASSERT_TRUE(good.value.has_value());
    EXPECT_EQ(good.value->first().id, "a/b c");
    EXPECT_TRUE(run<QList<ResearchJob>>([&] { return api.list(); }).decodeError);
}

TEST_F(HTTPResearchAPITest, NoListenerOrSilenceIsUnreachable)
{
    // A base URL with no listener is refused at connect and reported as unreachable.
    HTTPResearchAPI refused(wendle::test::refusingBaseUrl(), &network);
    const auto closed = run<QList<ResearchJob>>([&] { return refused.list(); });
    ASSERT_TRUE(closed.apiError.has_value());
    EXPECT_EQ(closed.apiError->kind(), ResearchAPIError::Kind::unreachable);

    server.setFallback([](const auto&) { return FakeResponse::hang(); });
    // The server never answers, and the 300 ms timeout turns that silence into unreachable.
    HTTPResearchAPI slow = apiAt("", std::chrono::milliseconds(300));
    const auto silent = run<QString>([&] { return slow.submit("g", "m"); });
    ASSERT_TRUE(silent.apiError.has_value());
    EXPECT_EQ(silent.apiError->kind(), ResearchAPIError::Kind::unreachable);
}

}  // namespace

// Sorting of failed language-model requests: HTTP answers, transport errors,
// and QNetworkReply's errors as they arrive from a real socket.
#include "app/LLMErrorClassifier.h"
#include "support/TestSupport.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

namespace {

using R = TransientReason;
using E = UserFacingError;
// Model name passed to classify and expected back inside modelNotAvailable outcomes.
const QString model = QStringLiteral("gpt-test");

// Either user is set, or reason and underlying are. Only the side in use gets compared.
struct Outcome {
    std::optional<UserFacingError> user;
    R reason = R::unknown;
    QString underlying;
};

// For user errors the reason and underlying fields are filler. expectOutcome never reads them when
// user is set.
Outcome user(UserFacingError error)
{
    return {std::move(error), R::unknown, {}};
}

Outcome transient(R reason, QString underlying)
{
    return {std::nullopt, reason, std::move(underlying)};
}

void expectOutcome(const LLMError& actual, const Outcome& expected)
{
    // ASSERT rather than EXPECT, so userFacingError() is only dereferenced when the error really
    // carries one.
    ASSERT_EQ(actual.isUserActionable(), expected.user.has_value());
    if (expected.user) {
        EXPECT_EQ(*actual.userFacingError(), *expected.user) << actual.userFacingError()->telemetryCode.toStdString();
    } else {
        EXPECT_EQ(actual.reason(), expected.reason);
        EXPECT_EQ(actual.underlying(), expected.underlying);
    }
}

// A matching body decides the error at any status, even 200 or 500. With no match, the status
// picks it: 400 or 404 is model, 401 or 403 is key, 402 is credits, 408 is timeout, 429 is rate
// limit, 500 to 599 is server error, and anything else is unknown with underlying "HTTP <status>".
TEST(LLMErrorClassifierTest, HttpAnswersByBodyThenStatus)
{
    const LLMProvider p = LLMProvider::openai;
    const struct {
        int status;
        std::optional<QString> body;
        Outcome expected;
    } cases[] = {
        {429, QStringLiteral(R"({"error":{"code":"insufficient_quota"}})"), user(E::outOfCredits(p))},
        {500, QStringLiteral("Monthly Quota Exceeded"), user(E::outOfCredits(p))},
        {400, QStringLiteral("invalid_api_key"), user(E::invalidAPIKey(p))},
        {200, QStringLiteral("INCORRECT API KEY provided"), user(E::invalidAPIKey(p))},
        {401, QStringLiteral("The model `x` does not exist"), user(E::modelNotAvailable(model, p))},
        {429, QStringLiteral("model_not_found"), user(E::modelNotAvailable(model, p))},
        // Body matches are tried in order: quota before key before model.
        {401, QStringLiteral("invalid_api_key and insufficient_quota"), user(E::outOfCredits(p))},
        {400, std::nullopt, user(E::modelNotAvailable(model, p))},
        {404, QStringLiteral("not here"), user(E::modelNotAvailable(model, p))},
        {401, std::nullopt, user(E::invalidAPIKey(p))},
        {403, QStringLiteral(""), user(E::invalidAPIKey(p))},
        {402, std::nullopt, user(E::outOfCredits(p))},
        {408, std::nullopt, transient(R::timeout, "HTTP 408")},
        {429, QStringLiteral("slow down"), transient(R::rateLimit, "HTTP 429")},
        {500, std::nullopt, transient(R::serverError, "HTTP 500")},
        {503, std::nullopt, transient(R::serverError, "HTTP 503")},
        {599, std::nullopt, transient(R::serverError, "HTTP 599")},
        {600, std::nullopt, transient(R::unknown, "HTTP 600")},
        {200, std::nullopt, transient(R::unknown, "HTTP 200")},
        {0, std::nullopt, transient(R::unknown, "HTTP 0")},
        {418, QStringLiteral("teapot"), transient(R::unknown, "HTTP 418")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " " << c.body.value_or("<none>").toStdString());
        expectOutcome(LLMErrorClassifier::classify(p, c.status, c.body, model), c.expected);
    }
}

// The provider's raw value is appended to the telemetry code. For openai, a 401 gives
// "invalid_api_key:openai".
TEST(LLMErrorClassifierTest, ProviderIsCarriedIntoTheUserError)
{
    for (const LLMProvider p : LLMProviders::all()) {
        const LLMError error = LLMErrorClassifier::classify(p, 401, std::nullopt, model);
        EXPECT_EQ(error.userFacingError()->telemetryCode, "invalid_api_key:" + LLMProviders::rawValue(p));
    }
}

// Offline codes mean networkOffline for any provider. Host-unreachable codes mean ollamaNotRunning
// only for ollama, naming the given host, or "localhost" when the host is missing or blank. For
// other providers they mean networkOffline.
TEST(LLMErrorClassifierTest, TransportErrorsByCodeAndProvider)
{
    const struct {
        int code;
        LLMProvider provider;
        std::optional<QString> host;
        Outcome expected;
    } cases[] = {
        {URLError::notConnectedToInternet, LLMProvider::openai, {}, transient(R::networkOffline, "URLError(-1009)")},
        {URLError::networkConnectionLost, LLMProvider::ollama, {}, transient(R::networkOffline, "URLError(-1005)")},
        {URLError::dataNotAllowed, LLMProvider::anthropic, {}, transient(R::networkOffline, "URLError(-1020)")},
        {URLError::timedOut, LLMProvider::ollama, {}, transient(R::timeout, "URLError(timedOut)")},
        {URLError::cannotConnectToHost, LLMProvider::ollama, QStringLiteral("http://gpu:11434"),
         user(E::ollamaNotRunning("http://gpu:11434"))},
        {URLError::cannotFindHost, LLMProvider::ollama, {}, user(E::ollamaNotRunning("localhost"))},
        {URLError::dnsLookupFailed, LLMProvider::ollama, QStringLiteral("  "), user(E::ollamaNotRunning("localhost"))},
        {URLError::cannotConnectToHost, LLMProvider::openai, {}, transient(R::networkOffline, "URLError(-1004)")},
        {URLError::cannotFindHost, LLMProvider::openrouter, {}, transient(R::networkOffline, "URLError(-1003)")},
        {URLError::dnsLookupFailed, LLMProvider::anthropic, {}, transient(R::networkOffline, "URLError(-1006)")},
        {URLError::cancelled, LLMProvider::openai, {}, transient(R::unknown, "URLError(-999)")},
        {URLError::secureConnectionFailed, LLMProvider::ollama, {}, transient(R::unknown, "URLError(-1200)")},
        {URLError::unknown, LLMProvider::openai, {}, transient(R::unknown, "URLError(-1)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << LLMProviders::rawValue(c.provider).toStdString());
        // Builds a URLError from the raw code so that each code is tested apart from the
        // QNetworkReply mapping below.
        expectOutcome(LLMErrorClassifier::classify(URLError{c.code}, c.provider, c.host), c.expected);
    }
}

// Proxy failures map to the same URLError codes as their direct counterparts, for example a proxy
// timeout to timedOut.
TEST(LLMErrorClassifierTest, NetworkReplyErrorsMapToUrlErrors)
{
    using N = QNetworkReply::NetworkError;
    const struct {
        N error;
        int code;
    } cases[] = {
        {N::ConnectionRefusedError, URLError::cannotConnectToHost},
        {N::HostNotFoundError, URLError::cannotFindHost},
        {N::TimeoutError, URLError::timedOut},
        {N::RemoteHostClosedError, URLError::networkConnectionLost},
        {N::TemporaryNetworkFailureError, URLError::notConnectedToInternet},
        {N::NetworkSessionFailedError, URLError::notConnectedToInternet},
        {N::BackgroundRequestNotAllowedError, URLError::dataNotAllowed},
        {N::OperationCanceledError, URLError::cancelled},
        {N::SslHandshakeFailedError, URLError::secureConnectionFailed},
        {N::ProxyConnectionRefusedError, URLError::cannotConnectToHost},
        {N::ProxyNotFoundError, URLError::cannotFindHost},
        {N::ProxyTimeoutError, URLError::timedOut},
        {N::UnknownNetworkError, URLError::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URLError::fromNetworkError(c.error).code, c.code) << int(c.error);
}

TEST(LLMErrorClassifierTest, RefusedLoopbackConnectionMeansOllamaIsNotRunning)
{
    // A loopback port on which connections are refused, so the reply below fails the way a stopped
    // local server would.
    const quint16 port = wendle::test::refusingLoopbackPort();

    QNetworkAccessManager network;
    const QString host = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // The unique_ptr deletes the reply when the test ends.
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(host + "/api/tags"))));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return reply->isFinished(); }));

    const URLError urlError = URLError::fromNetworkError(reply->error());
    EXPECT_EQ(urlError.code, URLError::cannotConnectToHost);
    // The same refused connection is a user-actionable error naming the host for ollama, but only
    // a transient offline error for openai.
    expectOutcome(LLMErrorClassifier::classify(urlError, LLMProvider::ollama, host), user(E::ollamaNotRunning(host)));
    expectOutcome(LLMErrorClassifier::classify(urlError, LLMProvider::openai, std::nullopt),
                  transient(R::networkOffline, "URLError(-1004)"));
}

// Checks the exact user-visible text. presented("summary") builds the telemetry code from reason
// and context, for example "stalled:rate_limit:summary".
TEST(LLMErrorClassifierTest, DescriptionIsTheMessageTheUserWouldSee)
{
    EXPECT_EQ(LLMError::transient(R::timeout, "HTTP 408").localizedDescription(),
              "Your provider didn't respond in time. Try a faster model, or try again in a moment.");
    EXPECT_EQ(LLMError::transient(R::networkOffline, "URLError(-1009)").localizedDescription(),
              "Check your connection and try again.");
    EXPECT_EQ(LLMError::userActionable(E::ollamaModelMissing("m")).localizedDescription(),
              "Run `ollama pull m` in Terminal to download it, then try again.");
    EXPECT_EQ(LLMError::transient(R::rateLimit, "HTTP 429").presented("summary").telemetryCode,
              "stalled:rate_limit:summary");
}

}  // namespace

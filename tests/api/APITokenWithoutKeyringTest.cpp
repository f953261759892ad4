#include "api/APITokenStore.h"

#include "base/WendleLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// No keyring on this bus can keep the token: the Secret Service D-Bus starts
// here has no login keyring, and its prompt to make one has no display. The
// token made stays the token of the process instead of changing on every
// request; kept on request, the keyring refuses it, the log says so, and the
// token stays.
TEST(APITokenWithoutKeyringTest, UnstorableTokenIsKeptForTheProcess)
{
    const QString first = APIBearerToken::shared().current();
    EXPECT_EQ(first.size(), 43);
    EXPECT_EQ(APITokenStore::read(), std::nullopt);
    EXPECT_EQ(APIBearerToken::shared().current(), first);
    EXPECT_EQ(APIBearerToken::shared().current(), first);

    const QString regenerated = APIBearerToken::shared().regenerate();
    EXPECT_NE(regenerated, first);
    EXPECT_EQ(APIBearerToken::shared().current(), regenerated);

    APIBearerToken::shared().keep();
    QFuture<APITokenKeeping> keeping = APIBearerToken::shared().keeping();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return keeping.isFinished(); }, std::chrono::seconds(60)));
    EXPECT_EQ(keeping.result().state, APITokenKeeping::State::notKept);
    EXPECT_FALSE(keeping.result().failure.isEmpty());
    EXPECT_EQ(APIBearerToken::shared().current(), regenerated);
    EXPECT_EQ(APITokenStore::read(), std::nullopt);
    const QString log = WendleLog::tail(1 << 20).value_or(QString());
    EXPECT_TRUE(log.contains("[API] the bearer token could not be stored in the keyring")) << log.toStdString();
    EXPECT_FALSE(log.contains(first));
    EXPECT_FALSE(log.contains(regenerated));
}

}  // namespace

#include "api/APITokenStore.h"

#include "base/WendleLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// No Secret Service answers on this bus: the token cannot be stored, and
// the one made stays the token of the process instead of changing on every
// request.
TEST(APITokenWithoutKeyringTest, UnstorableTokenIsKeptForTheProcess)
{
    const QString first = APIBearerToken::shared().current();
    EXPECT_EQ(first.size(), 43);
    EXPECT_EQ(APITokenStore::read(), std::nullopt);
    EXPECT_EQ(APIBearerToken::shared().current(), first);
    EXPECT_EQ(APIBearerToken::shared().current(), first);
    const QString log = WendleLog::tail(1 << 20).value_or(QString());
    EXPECT_TRUE(log.contains("[API] the bearer token could not be stored in the keyring")) << log.toStdString();
    EXPECT_FALSE(log.contains(first));

    // A regenerated token that cannot be stored is still the token, and
    // the log says it could not be stored.
    const auto unstoredWarnings = [] {
        return WendleLog::tail(1 << 20).value_or(QString()).count("[API] the bearer token could not be stored");
    };
    const qsizetype warned = unstoredWarnings();
    const QString regenerated = APIBearerToken::shared().regenerate();
    EXPECT_NE(regenerated, first);
    EXPECT_EQ(APIBearerToken::shared().current(), regenerated);
    EXPECT_TRUE(wendle::test::waitUntil([&] { return unstoredWarnings() == warned + 1; }));
}

}  // namespace

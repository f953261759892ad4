#include "app/DefaultsStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>


namespace {

class DefaultsStoreTest : public ::testing::Test {
protected:
    QString path = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("store.sqlite3"));
};

TEST_F(DefaultsStoreTest, ValuesKeepTheirKindAcrossReopening)
{
    {
        DefaultsStore store(path);
        EXPECT_TRUE(store.setBool("b", true));
        EXPECT_TRUE(store.setInteger("i", 42));
        EXPECT_TRUE(store.setDouble("d", 1.5));
        EXPECT_TRUE(store.setString("s", QStringLiteral("héllo")));
        EXPECT_TRUE(store.setData("data", QByteArray("\x00\x01", 2)));
        EXPECT_TRUE(store.setData("empty", QByteArray()));
        EXPECT_TRUE(store.setArray("a", {1, QStringLiteral("x")}));
        EXPECT_TRUE(store.setDictionary("m", {{"k", QStringLiteral("v")}}));
    }
    DefaultsStore store(path);
    EXPECT_EQ(store.kind("b"), DefaultsStore::Kind::Boolean);
    EXPECT_EQ(store.storedBool("b"), true);
    EXPECT_EQ(store.number("i"), 42.0);
    EXPECT_EQ(store.number("d"), 1.5);
    EXPECT_EQ(store.string("s"), QStringLiteral("héllo"));
    EXPECT_EQ(store.data("data"), QByteArray("\x00\x01", 2));
    EXPECT_EQ(store.data("empty"), QByteArray(""));
    EXPECT_EQ(store.array("a"), (QVariantList{1, QStringLiteral("x")}));
    EXPECT_EQ(store.dictionary("m"), (QVariantMap{{"k", QStringLiteral("v")}}));
    EXPECT_TRUE(store.remove("s"));
    EXPECT_FALSE(DefaultsStore(path).contains("s"));
}

TEST_F(DefaultsStoreTest, ReadersFollowTheKindOfTheStoredValue)
{
    DefaultsStore store(path);
    store.setString("text", "YES");
    store.setString("no", "NO");
    store.setInteger("one", 1);
    store.setData("blob", "true");
    struct Case {
        const char* key;
        bool boolReading;
        bool isStoredBool;
        bool isString;
        bool isData;
        bool isNumber;
    };
    const Case cases[] = {
        {"absent", false, false, false, false, false}, {"text", true, false, true, false, false},
        {"no", false, false, true, false, false},       {"one", true, false, true, false, true},
        {"blob", false, false, false, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store.boolReading(c.key), c.boolReading) << c.key;
        EXPECT_EQ(store.storedBool(c.key).has_value(), c.isStoredBool) << c.key;
        EXPECT_EQ(store.string(c.key).has_value(), c.isString) << c.key;
        EXPECT_EQ(store.data(c.key).has_value(), c.isData) << c.key;
        EXPECT_EQ(store.number(c.key).has_value(), c.isNumber) << c.key;
    }
}

TEST_F(DefaultsStoreTest, AFileThatIsNoStoreIsKeptAsideAndAFreshStoreStarts)
{
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    DefaultsStore store(path);
    EXPECT_TRUE(store.setBool("works", true));
    EXPECT_EQ(QFile(path + ".corrupt").size(), 4096);
    EXPECT_EQ(DefaultsStore(path).storedBool("works"), true);
}

}  // namespace

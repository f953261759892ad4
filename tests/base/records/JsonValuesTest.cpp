/*
 * Checks the JSON helpers. Dates are stored as seconds counted from 2001-01-01 UTC and must
 * round-trip to the millisecond. encode rejects NaN and both infinities however deeply they are
 * nested, and reports a reason. StoredUserError::isValid requires three string fields and allows
 * each action to be null or an object with exactly one key.
 */
#include "base/records/JsonValues.h"
#include "base/records/StoredUserError.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

using namespace wendle;

TEST(JsonValues, DatesCountFromTwoThousandOne)
{
    // Zero reference seconds is the reference moment itself, midnight 2001-01-01 UTC.
    EXPECT_EQ(json::fromReferenceSeconds(0), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    // The 250 ms part checks that fractional seconds survive the round trip.
    const QDateTime d(QDate(2024, 5, 2), QTime(9, 30, 0, 250), Qt::UTC);
    EXPECT_EQ(json::fromReferenceSeconds(json::referenceSeconds(d)), d);
}

TEST(JsonValues, EncodingRefusesNonFiniteNumbersAnywhere)
{
    QString error;
    // A finite nested value encodes, so each failure below comes from the bad number alone.
    EXPECT_TRUE(json::encode(QJsonArray{QJsonObject{{"a", 1.5}}}, &error));
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        // The bad number sits three levels down, in an array inside an object inside an array.
        const QJsonArray nested{QJsonObject{{"inner", QJsonArray{1, bad}}}};
        EXPECT_FALSE(json::encode(nested, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(StoredUserError, ChecksTextsAndOneKeyActions)
{
    struct Case {
        const char* json;
        bool valid;
    };
    // Valid rows have string title, message and telemetryCode. Missing telemetryCode, a numeric
    // title, an action with two keys or none, and openURL without its _0 value are all rejected.
    const Case cases[] = {
        {R"({"title":"t","message":"m","telemetryCode":"c"})", true},
        {R"({"title":"t","message":"m","telemetryCode":"c","action":{"retry":{}},"secondaryAction":null})", true},
        {R"({"title":"t","message":"m","telemetryCode":"c","action":{"openURL":{"_0":"https://x"}}})", true},
        {R"({"title":"t","message":"m"})", false},
        {R"({"title":1,"message":"m","telemetryCode":"c"})", false},
        {R"({"title":"t","message":"m","telemetryCode":"c","action":{"retry":{},"chooseModel":{}}})", false},
        {R"({"title":"t","message":"m","telemetryCode":"c","action":{}})", false},
        {R"({"title":"t","message":"m","telemetryCode":"c","action":{"openURL":{}}})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StoredUserError::isValid(QJsonDocument::fromJson(c.json).object()), c.valid) << c.json;
    QString error;
    // Row 5 is the two-key action, and its error text is pinned word for word.
    StoredUserError::isValid(QJsonDocument::fromJson(cases[5].json).object(), &error);
    EXPECT_EQ(error, QStringLiteral("Invalid number of keys found, expected one."));
}

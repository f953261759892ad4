/*
 * Checks NoteEntry's JSON form: a full note round-trips through exactly eight top-level keys and
 * five per transformation. Removing or nulling any key, including a transformation's model, makes
 * fromJson yield nothing.
 */
#include "base/records/JsonValues.h"
#include "notes/records/NoteEntry.h"

#include <gtest/gtest.h>

namespace {

NoteEntry note()
{
    // The .125 fraction lets the round trip show that sub-second time survives.
    const QDateTime t = wendle::json::fromReferenceSeconds(700000000.125);
    return NoteEntry{QUuid::createUuid(), QStringLiteral("Untitled Note"), QStringLiteral("  raw text\n"), t, t, 4.5,
                     QStringLiteral("en"),
                     {NoteTransformation{QUuid::createUuid(), QStringLiteral("todoList"), QStringLiteral("☐ x"), t,
                                         QStringLiteral("gpt-6-luna")}}};
}

TEST(NoteEntry, RoundTripsExactlyTheEightKeys)
{
    const NoteEntry n = note();
    const QJsonObject o = n.toJson();
    EXPECT_EQ(o.keys().size(), 8);
    EXPECT_EQ(o.value("transformations").toArray().at(0).toObject().keys().size(), 5);
    // value() needs fromJson to succeed, and equality covers the nested transformation too.
    EXPECT_EQ(NoteEntry::fromJson(o).value(), n);
}

TEST(NoteEntry, EveryKeyIsRequired)
{
    const QJsonObject good = note().toJson();
    // Each key is tried twice: once absent and once present as an explicit null.
    for (const QString& key : good.keys()) {
        QJsonObject missing = good;
        missing.remove(key);
        EXPECT_FALSE(NoteEntry::fromJson(missing)) << key.toStdString();
        QJsonObject nulled = good;
        nulled.insert(key, QJsonValue::Null);
        EXPECT_FALSE(NoteEntry::fromJson(nulled)) << key.toStdString();
    }
    QJsonObject badTransformation = good;
    QJsonObject t = good.value("transformations").toArray().at(0).toObject();
    t.remove("model");
    badTransformation.insert("transformations", QJsonArray{t});
    EXPECT_FALSE(NoteEntry::fromJson(badTransformation));
}

}  // namespace

/*
 * Checks that TranscriptionEntry writes a JSON object and reads it back equal. Ids are written as
 * uppercase UUIDs without braces, timestamps as reference seconds, and a failure reason only when
 * the entry failed. On reading, a missing language defaults to "en" and unknown keys are dropped.
 * fromJson returns an error text instead of a value when a required key is absent or of the wrong
 * kind.
 */
#include "base/records/JsonValues.h"
#include "base/records/TranscriptionEntry.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

TEST(TranscriptionEntry, RoundTripsWithEveryKey)
{
    // The quarter second in the timestamp checks precision, and the non-default language "de" must
    // be written, not assumed.
    TranscriptionEntry e{QUuid::createUuid(), QStringLiteral("Hello, world."), QStringLiteral("whisper-small.en"),
                         wendle::json::fromReferenceSeconds(734000000.25), 3.5, QStringLiteral("de")};
    const QJsonObject o = e.toJson();
    // Six keys for a successful entry: no failure key is among them.
    EXPECT_EQ(o.keys().size(), 6);
    EXPECT_EQ(o.value("id").toString(), e.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_DOUBLE_EQ(o.value("timestamp").toDouble(), 734000000.25);
    const auto back = TranscriptionEntry::fromJson(o);
    // If reading fails, the error text is printed to explain why.
    ASSERT_TRUE(back) << back.error().toStdString();
    EXPECT_EQ(back.value(), e);
}

TEST(TranscriptionEntry, AFailedDictationKeepsItsReasonAndATranscriptWritesNone)
{
    // Empty text plus a seventh value holding the reason models a failed dictation.
    TranscriptionEntry failed{QUuid::createUuid(), QString(), QStringLiteral("openai-gpt-transcribe"),
                              wendle::json::fromReferenceSeconds(734000000), 14.5, QStringLiteral("en"),
                              QStringLiteral("OpenAI API key is invalid or expired.")};
    const QJsonObject o = failed.toJson();
    EXPECT_EQ(o.value("failure").toString(), failed.failure);
    const auto back = TranscriptionEntry::fromJson(o);
    ASSERT_TRUE(back) << back.error().toStdString();
    EXPECT_EQ(back.value(), failed);
    EXPECT_TRUE(back.value().isFailed());

    // Clearing the reason and adding text makes an ordinary transcript, which must write no
    // failure key at all.
    failed.failure.clear();
    failed.text = QStringLiteral("Words.");
    EXPECT_FALSE(failed.toJson().contains("failure")) << "stored transcripts keep their shape";
}

TEST(TranscriptionEntry, MissingLanguageReadsAsEnglishAndUnknownKeysAreIgnored)
{
    // The record lacks a language key and carries an extra key that must not survive.
    const auto e = TranscriptionEntry::fromJson(
        parse(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","text":"a","modelId":"m","timestamp":1,"durationSeconds":2,"extra":true})"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e.value().language, QStringLiteral("en"));
    EXPECT_FALSE(e.value().isFailed()) << "a record written before failed dictations were kept";
    EXPECT_FALSE(e.value().toJson().contains("extra"));
}

TEST(TranscriptionEntry, RequiredKeysAndKindsAreEnforced)
{
    // Each row breaks one rule: a missing id, an id that is not a UUID, numeric text, a text
    // timestamp, and a missing duration.
    const char* bad[] = {
        R"({"text":"a","modelId":"m","timestamp":1,"durationSeconds":2})",
        R"({"id":"not-a-uuid","text":"a","modelId":"m","timestamp":1,"durationSeconds":2})",
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","text":5,"modelId":"m","timestamp":1,"durationSeconds":2})",
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","text":"a","modelId":"m","timestamp":"yesterday","durationSeconds":2})",
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","text":"a","modelId":"m","timestamp":1})",
    };
    for (const char* json : bad) {
        const auto e = TranscriptionEntry::fromJson(parse(json));
        EXPECT_FALSE(e) << json;
        // Every rejection carries a non-empty reason.
        EXPECT_FALSE(e.error().isEmpty());
    }
}

}  // namespace

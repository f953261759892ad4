#include "transcribe/records/FileTranscriptionEntry.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QJsonValue parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

QJsonObject minimal()
{
    return parse(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","fileName":"my_talk-final.mp3","fileSize":10,
      "duration":12.5,"dateAdded":700000000,"status":{"type":"completed"},"language":"en",
      "grammarCorrectionEnabled":true,"segments":[]})").toObject();
}

wendle::Decoded<FileTranscriptionEntry> decodeWith(const char* key, const QJsonValue& value)
{
    QJsonObject o = minimal();
    if (value.isUndefined())
        o.remove(QLatin1String(key));
    else
        o.insert(QLatin1String(key), value);
    return FileTranscriptionEntry::fromJson(o);
}

FileTranscriptionSegment segment(const char* text)
{
    return {QUuid::createUuid(), 0, 1, QLatin1String(text), QLatin1String(text), std::nullopt};
}

TEST(FileTranscriptionEntry, MissingSourceAndProfileTakeTheirDefaults)
{
    const auto withPath = decodeWith("filePath", QStringLiteral("file:///home/u/my%20talk.mp3"));
    ASSERT_TRUE(withPath) << withPath.error().toStdString();
    EXPECT_EQ(withPath.value().source, MediaSource{MediaSource::LocalFile{QStringLiteral("/home/u/my talk.mp3")}});
    EXPECT_EQ(withPath.value().profile, AnalysisProfile::None);
    const auto noPath = FileTranscriptionEntry::fromJson(minimal());
    EXPECT_EQ(noPath.value().source, MediaSource{MediaSource::LocalFile{QString()}});
    const QJsonObject written = noPath.value().toJson();
    EXPECT_TRUE(written.contains("source"));
    EXPECT_TRUE(written.contains("profile"));
    for (const char* absent : {"filePath", "editedText", "analysis", "analysisError", "folderName", "speakerCount",
                               "completedChunks", "analysisUserError"})
        EXPECT_FALSE(written.contains(QLatin1String(absent))) << absent;
}

TEST(FileTranscriptionEntry, StatusAndSourceReadings)
{
    struct Case {
        const char* key;
        const char* json;
        bool ok;
    };
    const Case cases[] = {
        {"status", R"({"type":"exploded"})", true},
        {"status", R"({"type":"processing"})", false},
        {"status", R"({"type":"failed","error":"boom"})", true},
        {"status", R"({"type":"failed"})", false},
        {"source", R"({"type":"ftp","path":5})", true},
        {"source", R"({"type":"url"})", false},
        {"source", R"({"type":"url","originalURL":"https://x","title":null})", true},
        {"profile", R"("podcast")", true},
        {"profile", R"("deep")", false},
        {"segments", R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","startTime":0,"endTime":1,"text":"a"}])", false},
        {"fileSize", R"(1.5)", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<bool>(decodeWith(c.key, parse(c.json))), c.ok) << c.key << " " << c.json;

    EXPECT_EQ(decodeWith("status", parse(R"({"type":"exploded"})")).value().status,
              FileTranscriptionStatus{FileTranscriptionStatus::Queued{}});
    EXPECT_EQ(decodeWith("source", parse(R"({"type":"ftp","path":5})")).value().source,
              MediaSource{MediaSource::LocalFile{QString()}});
}

TEST(FileTranscriptionEntry, PeopleAreReadLeniently)
{
    const auto names = MediaAnalysis::fromJson(parse(R"({"people":["Ada","Alan"],"oneLiner":"x"})"));
    ASSERT_TRUE(names);
    ASSERT_TRUE(names.value().people);
    EXPECT_EQ(names.value().people->size(), 2);
    EXPECT_FALSE(names.value().people->at(0).context);

    const auto broken = MediaAnalysis::fromJson(parse(R"({"people":[{"context":"c"}],"topics":["t"]})"));
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken.value().people);
    EXPECT_EQ(broken.value().topics, QStringList{QStringLiteral("t")});

    EXPECT_FALSE(MediaAnalysis::fromJson(parse(R"({"keyPoints":"one"})")));
}

TEST(FileTranscriptionEntry, FullRecordRoundTrips)
{
    FileTranscriptionEntry e = FileTranscriptionEntry::fromJson(minimal()).value();
    e.status = FileTranscriptionStatus{FileTranscriptionStatus::Downloading{0.25}};
    e.segments = {segment("one"), segment("two")};
    e.segments[1].speakerId = QStringLiteral("SPEAKER_1");
    e.source = MediaSource{MediaSource::Url{QStringLiteral("https://v"), QStringLiteral("T"), std::nullopt}};
    e.profile = AnalysisProfile::General;
    e.analysis = MediaAnalysis{QStringLiteral("gist"), QStringList{QStringLiteral("k")}, std::nullopt, std::nullopt,
                               QList<BookMention>{{QStringLiteral("B"), QStringLiteral("A")}},
                               QList<PersonMention>{{QStringLiteral("P"), std::nullopt}}, std::nullopt, std::nullopt,
                               std::nullopt};
    e.folderName = QStringLiteral("talk-2024-05-02");
    e.completedChunks = 3;
    const auto back = FileTranscriptionEntry::fromJson(e.toJson());
    ASSERT_TRUE(back) << back.error().toStdString();
    EXPECT_EQ(back.value(), e);
}

TEST(FileTranscriptionEntry, TextAndNameHelpers)
{
    FileTranscriptionEntry e = FileTranscriptionEntry::fromJson(minimal()).value();
    e.segments = {segment("a"), segment(""), segment("b")};
    EXPECT_EQ(e.fullText(), QStringLiteral("a  b"));
    EXPECT_EQ(e.wordCount(), 2);
    EXPECT_EQ(e.displayName(), QStringLiteral("my talk final"));
    e.editedText = QString();
    EXPECT_EQ(e.fullText(), QString());
    e.editedText = QStringLiteral(" one\ntwo  three ");
    EXPECT_EQ(e.wordCount(), 3);
    e.fileName = QStringLiteral("___.mp3");
    EXPECT_EQ(e.displayName(), QStringLiteral("___.mp3"));
    e.analysis = MediaAnalysis{};
    e.analysis->oneLiner = QStringLiteral("The gist");
    EXPECT_EQ(e.displayName(), QStringLiteral("The gist"));
    e.source = MediaSource{MediaSource::Url{QStringLiteral("https://v"), QStringLiteral("Video"), std::nullopt}};
    EXPECT_EQ(e.displayName(), QStringLiteral("Video"));
}

}  // namespace

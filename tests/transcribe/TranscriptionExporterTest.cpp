// The export folder of a finished transcription: file formats, folder names,
// re-exports, migration, and reading a folder back as the app's recovery does.
#include "app/AppState.h"
#include "base/WendleLog.h"
#include "support/TestSupport.h"
#include "transcribe/ExportLanes.h"
#include "transcribe/JsonText.h"
#include "transcribe/TranscriptionExporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace TE = TranscriptionExporter;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

FileTranscriptionSegment segment(double start, double end, const QString& text, std::optional<QString> speaker = {})
{
    return {QUuid::createUuid(), start, end, text, text, std::move(speaker)};
}

FileTranscriptionEntry entryNamed(const QString& fileName)
{
    FileTranscriptionEntry e;
    e.id = QUuid::createUuid();
    e.fileName = fileName;
    e.duration = 90;
    e.dateAdded = QDateTime(QDate(2025, 3, 4), QTime(9, 15), Qt::UTC);
    e.status = FileTranscriptionStatus{FileTranscriptionStatus::Completed{}};
    e.language = QStringLiteral("en");
    e.source = MediaSource{MediaSource::LocalFile{QStringLiteral("/tmp/") + fileName}};
    return e;
}

MediaAnalysis podcastAnalysis()
{
    MediaAnalysis a;
    a.oneLiner = QStringLiteral("A talk about sailing.");
    a.keyPoints = QStringList{QStringLiteral("Wind matters"), QStringLiteral("Tides too")};
    a.topics = QStringList{QStringLiteral("boats")};
    a.books = QList<BookMention>{{QStringLiteral("Moby Dick"), QStringLiteral("Melville")}, {QStringLiteral("Log"), QString()}};
    a.people = QList<PersonMention>{{QStringLiteral("Ann"), QStringLiteral("sailed solo")}, {QStringLiteral("Bo"), std::nullopt}};
    a.links = QList<LinkMention>{{QStringLiteral("Charts"), QStringLiteral("https://example.org/charts")},
                                 {QStringLiteral("Notes"), QString()}};
    a.keyQuotes = QStringList{QStringLiteral("The sea is patient.")};
    return a;
}

class ExportFolder : public ::testing::Test {
protected:
    QString root = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("Output"));
    QString folder(const QString& name) const { return QDir(root).filePath(QStringLiteral("Transcriptions/") + name); }
};

}  // namespace

TEST(TranscriptionExport, SrtTimestampsTruncateAndLeaveHoursUnbounded)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {3725.5, "01:02:05,500"},   {59.9999, "00:00:59,999"}, {1.001, "00:00:01,000"},
        {360000, "100:00:00,000"},  {0, "00:00:00,000"},       {std::nan(""), "00:00:00,000"},
        {-4.2, "00:00:00,000"},     {std::numeric_limits<double>::infinity(), "00:00:00,000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TE::formatSrtTimestamp(c.seconds), QLatin1String(c.text)) << c.seconds;
}

TEST(TranscriptionExport, SpeakerLabelsNumberSpeakersFromOne)
{
    const struct {
        std::optional<QString> id;
        const char* label;
    } cases[] = {
        {QStringLiteral("SPEAKER_0"), "[Speaker 1] "},
        {QStringLiteral("SPEAKER_12"), "[Speaker 13] "},
        {QStringLiteral("S1"), "[Speaker 1] "},
        {QStringLiteral("S3"), "[Speaker 3] "},
        {QStringLiteral("SP2"), "[Speaker 3] "},
        {QStringLiteral("speaker_1"), "[Speaker 2] "},
        {QStringLiteral("Guest"), "[Speaker 1] "},
        {QStringLiteral("SPEAKER_UNKNOWN"), ""},
        {std::nullopt, ""},
        {QStringLiteral("SPEAKER_99999999999999999999"), "[Speaker 1] "},  // too many digits
        {QStringLiteral("SPEAKER_9223372036854775807"), "[Speaker 1] "},   // one more would overflow
        {QStringLiteral("S9223372036854775807"), "[Speaker 9223372036854775807] "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TE::speakerLabel(c.id), QLatin1String(c.label)) << c.id.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(TranscriptionExport, SrtCuesCarrySpeakerLabelsAndEndWithAnEmptyLine)
{
    const QList<FileTranscriptionSegment> segments{segment(0, 1.5, QStringLiteral("Hello"), QStringLiteral("SPEAKER_0")),
                                                   segment(1.5, 3725.5, QStringLiteral("there"))};
    EXPECT_EQ(TE::renderSrt(segments), QStringLiteral("1\n00:00:00,000 --> 00:00:01,500\n[Speaker 1] Hello\n\n"
                                                      "2\n00:00:01,500 --> 01:02:05,500\nthere\n\n"));
    EXPECT_EQ(TE::renderSrt({}), QString());
}

TEST(TranscriptionExport, SummaryMarkdownWritesOnlyFilledSections)
{
    EXPECT_EQ(TE::renderSummaryMarkdown(podcastAnalysis(), QStringLiteral("Sail.mp3")),
              QStringLiteral("# Sail.mp3\n\nA talk about sailing.\n\n"
                             "## Key Points\n\n- Wind matters\n- Tides too\n\n"
                             "## Topics\n\n- boats\n\n"
                             "## Books Mentioned\n\n- **Moby Dick** by Melville\n- Log\n\n"
                             "## People Mentioned\n\n- **Ann** \u2014 sailed solo\n- Bo\n\n"
                             "## Links & Resources\n\n- [Charts](https://example.org/charts)\n- Notes\n\n"
                             "## Key Quotes\n\n> The sea is patient.\n\n"));
    MediaAnalysis empty;
    empty.keyPoints = QStringList{};
    EXPECT_EQ(TE::renderSummaryMarkdown(empty, QStringLiteral("T")), QStringLiteral("# T\n\n"));
}

TEST(TranscriptionExport, JsonTextLayouts)
{
    const QJsonObject object{{QStringLiteral("b"), QJsonArray{1, 2.5, QStringLiteral("a/b \"q\"\n")}},
                             {QStringLiteral("a"), QJsonObject{}},
                             {QStringLiteral("c"), QJsonArray{}}};
    EXPECT_EQ(JsonText::write(object, JsonText::Layout::compact),
              QByteArray(R"({"a":{},"b":[1,2.5,"a\/b \"q\"\n"],"c":[]})"));
    EXPECT_EQ(JsonText::write(object, JsonText::Layout::pretty),
              QByteArray("{\n  \"a\" : {},\n  \"b\" : [\n    1,\n    2.5,\n    \"a\\/b \\\"q\\\"\\n\"\n  ],\n  \"c\" : []\n}"));
    EXPECT_EQ(JsonText::write(QStringLiteral("\u00e9\U0001F600\x01"), JsonText::Layout::compact),
              QByteArray("\"\u00e9\U0001F600\\u0001\""));
    EXPECT_THROW(JsonText::write(QJsonArray{std::nan("")}, JsonText::Layout::compact), JsonText::EncodingError);
}

TEST(TranscriptionExport, MetadataKeepsThePublicPartOfAMediaAddress)
{
    FileTranscriptionEntry e = entryNamed(QStringLiteral("Clip"));
    e.source = MediaSource{MediaSource::Url{QStringLiteral("https://user:secret@media.example/watch/v1?t=3&sig=x#frag"),
                                            std::nullopt, std::nullopt}};
    e.profile = AnalysisProfile::Podcast;
    EXPECT_EQ(TE::renderMetadata(e), QByteArray("{\n"
                                                "  \"analysisProfile\" : \"podcast\",\n"
                                                "  \"dateAdded\" : \"2025-03-04T09:15:00Z\",\n"
                                                "  \"duration\" : \"90.0\",\n"
                                                "  \"fileName\" : \"Clip\",\n"
                                                "  \"language\" : \"en\",\n"
                                                "  \"sourceURL\" : \"https:\\/\\/media.example\\/watch\\/v1\"\n"
                                                "}"));
    EXPECT_EQ(TE::publicSourceAddress(QStringLiteral("not an address")), QStringLiteral("not an address"));

    FileTranscriptionEntry local = entryNamed(QStringLiteral("a.mp3"));
    local.duration = std::nan("");
    const QJsonObject parsed = QJsonDocument::fromJson(TE::renderMetadata(local)).object();
    EXPECT_EQ(parsed.value("duration").toString(), QStringLiteral("0.0"));
    EXPECT_FALSE(parsed.contains("sourceURL"));
    EXPECT_FALSE(parsed.contains("analysisProfile"));
}

TEST_F(ExportFolder, AnEmptyEntryGetsItsFilesAndNoAnalysisFiles)
{
    const FileTranscriptionEntry e = entryNamed(QStringLiteral("Team Sync_Q3.m4a"));
    const QString name = TE::exportEntry(e, root).folderName;
    EXPECT_TRUE(name.startsWith(QStringLiteral("team-sync-q3-"))) << name.toStdString();
    EXPECT_EQ(readAll(folder(name) + "/transcript.txt"), QByteArray());
    EXPECT_EQ(readAll(folder(name) + "/transcript.srt"), QByteArray());
    EXPECT_EQ(readAll(folder(name) + "/segments.json"), QByteArray("[]"));
    EXPECT_TRUE(QFile::exists(folder(name) + "/metadata.json"));
    EXPECT_FALSE(QFile::exists(folder(name) + "/analysis.json"));
    EXPECT_FALSE(QFile::exists(folder(name) + "/summary.md"));
}

TEST_F(ExportFolder, FolderNamesAreReusedWhileTheFolderExistsAndNeverLeaveTranscriptions)
{
    FileTranscriptionEntry first = entryNamed(QStringLiteral("talk.mp3"));
    first.folderName = TE::exportEntry(first, root).folderName;
    EXPECT_EQ(TE::exportEntry(first, root).folderName, *first.folderName);

    FileTranscriptionEntry second = entryNamed(QStringLiteral("talk.mp3"));
    EXPECT_EQ(TE::exportEntry(second, root).folderName, *first.folderName + QStringLiteral("-2"));

    // Stored names that are not a plain folder name below Transcriptions are
    // never used as paths: a fresh folder is chosen.
    for (const QString& stored : {QStringLiteral(".."), QStringLiteral("../Output"), QStringLiteral("a/b"), QString()}) {
        FileTranscriptionEntry odd = entryNamed(QStringLiteral("odd.mp3"));
        odd.folderName = stored;
        const QString name = TE::exportEntry(odd, root).folderName;
        EXPECT_TRUE(name.startsWith(QStringLiteral("odd-"))) << stored.toStdString() << " gave " << name.toStdString();
        EXPECT_TRUE(QFile::exists(folder(name) + "/metadata.json"));
    }
    EXPECT_FALSE(QFile::exists(QDir(root).filePath(QStringLiteral("Transcriptions/metadata.json"))));

    QDir(folder(*first.folderName)).removeRecursively();
    EXPECT_EQ(TE::exportEntry(first, root).folderName, *first.folderName);  // the same name is free again
}

TEST_F(ExportFolder, AHostileFileNameGetsASafeFolderAndIsKeptVerbatim)
{
    const QString hostile = QStringLiteral("-rf \"quoted\" 'x'\nline $(touch pwned) ")
        + QString::fromUtf8(QByteArray(250, 'a').replace('a', "\xc3\xa9").left(250)) + QStringLiteral(".mp3");
    const FileTranscriptionEntry e = entryNamed(hostile);
    const QString name = TE::exportEntry(e, root).folderName;
    static const QRegularExpression safe(QStringLiteral("^[a-z0-9-]+$"));
    EXPECT_TRUE(safe.match(name).hasMatch()) << name.toStdString();
    EXPECT_FALSE(name.startsWith(QLatin1Char('-')));
    const QJsonObject metadata = QJsonDocument::fromJson(readAll(folder(name) + "/metadata.json")).object();
    EXPECT_EQ(metadata.value("fileName").toString(), hostile);
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

TEST_F(ExportFolder, ReexportRewritesOnlyTheTranscriptFilesOfAnExistingFolder)
{
    FileTranscriptionEntry e = entryNamed(QStringLiteral("notes.wav"));
    e.analysis = podcastAnalysis();
    e.segments = {segment(0, 1, QStringLiteral("old"))};
    e.folderName = TE::exportEntry(e, root).folderName;
    const QByteArray metadata = readAll(folder(*e.folderName) + "/metadata.json");

    e.segments = {segment(0, 1, QStringLiteral("new words"), QStringLiteral("S2"))};
    e.analysis.reset();
    e.language = QStringLiteral("de");
    EXPECT_TRUE(TE::reexport(e, root));
    EXPECT_EQ(readAll(folder(*e.folderName) + "/transcript.txt"), QByteArray("new words"));
    EXPECT_TRUE(readAll(folder(*e.folderName) + "/transcript.srt").contains("[Speaker 2] new words"));
    EXPECT_EQ(readAll(folder(*e.folderName) + "/metadata.json"), metadata);
    EXPECT_TRUE(QFile::exists(folder(*e.folderName) + "/analysis.json"));

    // Without a stored folder, or with one the user deleted, nothing is made.
    const qint64 before = QFileInfo(WendleLog::path()).size();
    FileTranscriptionEntry none = entryNamed(QStringLiteral("none.wav"));
    EXPECT_FALSE(TE::reexport(none, root));
    EXPECT_EQ(QFileInfo(WendleLog::path()).size(), before);
    none.folderName = QStringLiteral("gone-2025-03-04");
    EXPECT_FALSE(TE::reexport(none, root));
    EXPECT_FALSE(QFile::exists(folder(*none.folderName)));
    EXPECT_TRUE(readAll(WendleLog::path()).contains("TranscriptionExporter: reexport skipped — folder missing: gone-2025-03-04"));
}

TEST_F(ExportFolder, AnOutputFolderThatCannotHoldFoldersThrows)
{
    // A plain file where the output folder should be (permissions do not
    // stop the root user the tests may run as).
    QFile blocker(root);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(TE::exportEntry(entryNamed(QStringLiteral("x.mp3")), root), TE::ExportError);
}

TEST_F(ExportFolder, MigrationExportsCompletedEntriesWithoutFolderAndSkipsFailures)
{
    FileTranscriptionEntry a = entryNamed(QStringLiteral("a.mp3"));
    FileTranscriptionEntry broken = entryNamed(QStringLiteral("b.mp3"));
    broken.segments = {segment(std::nan(""), 1, QStringLiteral("x"))};  // cannot be written as JSON
    FileTranscriptionEntry queued = entryNamed(QStringLiteral("q.mp3"));
    queued.status = FileTranscriptionStatus{FileTranscriptionStatus::Queued{}};
    FileTranscriptionEntry done = entryNamed(QStringLiteral("d.mp3"));
    done.folderName = QStringLiteral("already");
    FileTranscriptionEntry c = entryNamed(QStringLiteral("c.mp3"));

    const QList<TE::MigrationResult> results = TE::migrateExisting({a, broken, queued, done, c}, root);
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].id, a.id);
    EXPECT_EQ(results[1].id, c.id);
    EXPECT_TRUE(QFile::exists(folder(results[1].folderName) + "/transcript.srt"));
    const QByteArray log = readAll(WendleLog::path());
    EXPECT_TRUE(log.contains("TranscriptionExporter: migrating 3 existing transcriptions to disk"));
    EXPECT_TRUE(log.contains("TranscriptionExporter: migration failed for b.mp3"));
    EXPECT_TRUE(log.contains("TranscriptionExporter: migration complete — 2/3 exported"));
}

TEST_F(ExportFolder, RecoveryReadsBackSegmentsAnalysisAndMetadata)
{
    FileTranscriptionEntry e = entryNamed(QStringLiteral("Pod/cast.mp3"));
    e.fileName = QStringLiteral("Podcast: \"one\".mp3");
    e.profile = AnalysisProfile::Podcast;
    e.language = QStringLiteral("fr");
    e.duration = 125.25;
    e.analysis = podcastAnalysis();
    e.source = MediaSource{MediaSource::Url{QStringLiteral("https://media.example/a/b?x=1"), std::nullopt, std::nullopt}};
    e.segments = {segment(0, 1.25, QStringLiteral("un/deux"), QStringLiteral("S1")), segment(1.25, 2, QStringLiteral("trois"))};
    const QString name = TE::exportEntry(e, root).folderName;

    const QList<FileTranscriptionEntry> recovered = AppState::recoverTranscriptionsFromDisk(root);
    ASSERT_EQ(recovered.size(), 1);
    const FileTranscriptionEntry& r = recovered.first();
    EXPECT_EQ(r.fileName, e.fileName);
    EXPECT_EQ(r.segments, e.segments);
    EXPECT_EQ(r.analysis, e.analysis);
    EXPECT_EQ(r.language, QStringLiteral("fr"));
    EXPECT_DOUBLE_EQ(r.duration, 125.3);
    EXPECT_EQ(r.dateAdded, e.dateAdded);
    EXPECT_EQ(r.profile, AnalysisProfile::Podcast);
    EXPECT_EQ(r.folderName, name);
    EXPECT_EQ(r.source, (MediaSource{MediaSource::Url{QStringLiteral("https://media.example/a/b"), std::nullopt, std::nullopt}}));
}

TEST(TranscriptionExport, WorkOfOneEntryRunsInTheOrderItWasAskedFor)
{
    ExportLanes lanes;
    QMutex lock;
    QSemaphore firstMayEnd;
    QStringList order;
    const auto record = [&](const QString& name, bool waits) {
        return std::function<int()>([&, name, waits] {
            if (waits)
                firstMayEnd.acquire();  // a slow first write must not be overtaken
            const QMutexLocker locked(&lock);
            order.append(name);
            return 0;
        });
    };
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    QFuture<int> a1 = lanes.run<int>(a, record("a1", true));
    QFuture<int> a2 = lanes.run<int>(a, record("a2", false));
    QFuture<int> b1 = lanes.run<int>(b, record("b1", false));
    QFuture<int> a3 = lanes.run<int>(a, record("a3", false));
    b1.waitForFinished();  // other entries do not wait for a's lane
    firstMayEnd.release();
    a3.waitForFinished();
    EXPECT_EQ(order, (QStringList{"b1", "a1", "a2", "a3"}));
}

// How the list orders, groups and badges entries, and which row actions apply.
#include "transcribe/ui/TranscriptionRows.h"

#include <gtest/gtest.h>

#include <limits>

using S = FileTranscriptionStatus;
using TranscriptionRows::Badge;

namespace {

// Wraps one alternative, such as S::Queued{}, in a FileTranscriptionStatus; the auto parameter
// makes this a template, so any alternative type is accepted.
FileTranscriptionStatus status(auto value)
{
    FileTranscriptionStatus s;
    s.value = value;
    return s;
}

// Each call gives the entry a fresh random id, so no two entries built here share an id even when
// their name and date match.
FileTranscriptionEntry entry(const QString& name, FileTranscriptionStatus s, const QDateTime& added)
{
    FileTranscriptionEntry e;
    e.id = QUuid::createUuid();
    e.fileName = name;
    e.status = s;
    e.dateAdded = added;
    return e;
}

}  // namespace

// Processing shows its fraction as a whole percent cut down, not rounded: 0.456 gives 45% and
// 0.999 gives 99%, while NaN shows 0%. Downloading shows its label, not 70%. Only the running
// states, Downloading through Analyzing, carry a spinner.
TEST(TranscriptionRows, BadgeForEveryStatus)
{
    const struct {
        FileTranscriptionStatus status;
        Badge badge;
    } cases[] = {
        {status(S::Queued{}), {"Queued", "tertiary", false}},
        {status(S::Downloading{0.7}), {"Downloading", "orange", true}},
        {status(S::Processing{0.456}), {"45%", "orange", true}},
        {status(S::Processing{0.999}), {"99%", "orange", true}},
        {status(S::Processing{1.0}), {"100%", "orange", true}},
        {status(S::Processing{0.0}), {"0%", "orange", true}},
        {status(S::Processing{std::numeric_limits<double>::quiet_NaN()}), {"0%", "orange", true}},
        {status(S::Diarizing{}), {"Speakers", "blue", true}},
        {status(S::Analyzing{}), {"Analyzing", "orange", true}},
        {status(S::Completed{}), {"Done", "green", false}},
        {status(S::Failed{QStringLiteral("disk full")}), {"Failed", "red", false}},
    };
    for (const auto& c : cases) {
        const Badge b = TranscriptionRows::badge(c.status);
        // Each message carries the badge text, so a failing row can be found in the table.
        EXPECT_EQ(b.text, c.badge.text) << c.badge.text.toStdString();
        EXPECT_EQ(b.tone, c.badge.tone) << b.text.toStdString();
        EXPECT_EQ(b.spinner, c.badge.spinner) << b.text.toStdString();
    }
}

// Diarizing sits in Active yet is not busy. Only a Completed entry with at least one segment can
// be reanalyzed; a Failed entry with segments cannot.
TEST(TranscriptionRows, SectionsAndBusyAndMenuEnablementPerStatus)
{
    const struct {
        FileTranscriptionStatus status;
        bool hasSegments;
        const char* section;
        bool busy;
        bool canReanalyze;
    } cases[] = {
        {status(S::Queued{}), false, "Active", true, false},
        {status(S::Downloading{0.1}), false, "Active", true, false},
        {status(S::Processing{0.1}), true, "Active", true, false},
        {status(S::Diarizing{}), true, "Active", false, false},
        {status(S::Analyzing{}), true, "Active", true, false},
        {status(S::Completed{}), true, "Completed", false, true},
        {status(S::Completed{}), false, "Completed", false, false},
        {status(S::Failed{QStringLiteral("x")}), true, "Failed", false, false},
    };
    for (const auto& c : cases) {
        FileTranscriptionEntry e = entry(QStringLiteral("a.wav"), c.status, QDateTime::currentDateTime());
        // One segment is enough to turn canReanalyze on for a Completed entry.
        if (c.hasSegments)
            e.segments.append({QUuid::createUuid(), 0, 1, QStringLiteral("hi"), QStringLiteral("hi"), std::nullopt});
        // Both Completed rows carry the label Done, so for them a failure message alone does not
        // tell which row broke.
        const std::string label = TranscriptionRows::badge(c.status).text.toStdString();
        EXPECT_EQ(TranscriptionRows::sectionName(c.status), QLatin1String(c.section)) << label;
        EXPECT_EQ(TranscriptionRows::isBusy(c.status), c.busy) << label;
        EXPECT_EQ(TranscriptionRows::canReanalyze(e), c.canReanalyze) << label;
    }
}

// Expected order: Active entries first, then Completed newest first (done-today, the tied pair,
// done-yesterday), then Failed last even though it was added today. The tied pair and the two
// yesterday Active entries keep their stored order, which is what shows the sort is stable.
TEST(TranscriptionRows, OrderIsBySectionThenNewestFirstAndStable)
{
    const QDateTime today = QDateTime::currentDateTime();
    const QDateTime yesterday = today.addDays(-1);
    const QList<FileTranscriptionEntry> stored{
        entry(QStringLiteral("done-today"), status(S::Completed{}), today),
        entry(QStringLiteral("failed"), status(S::Failed{QStringLiteral("x")}), today),
        entry(QStringLiteral("queued-yesterday"), status(S::Queued{}), yesterday),
        entry(QStringLiteral("done-yesterday"), status(S::Completed{}), yesterday),
        entry(QStringLiteral("processing-yesterday"), status(S::Processing{0.2}), yesterday),
        entry(QStringLiteral("tie-first"), status(S::Completed{}), yesterday.addSecs(5)),
        entry(QStringLiteral("tie-second"), status(S::Completed{}), yesterday.addSecs(5)),
    };
    QStringList names;
    for (const auto& e : TranscriptionRows::sorted(stored))
        names.append(e.fileName);
    EXPECT_EQ(names, (QStringList{"queued-yesterday", "processing-yesterday", "done-today", "tie-first", "tie-second",
                                  "done-yesterday", "failed"}));
}

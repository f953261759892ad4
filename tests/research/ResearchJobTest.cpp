/*
 * Tests decodeResearchJobList, which turns a JSON body holding a jobs array into ResearchJob
 * values. fullJob is one complete job that the cases edit by plain text replacement, so each
 * pattern must occur only where the case means to change it. The suites pin the decoding of every
 * field and the mapping of status text. They also pin how a missing or mistyped field makes the
 * whole list throw ResearchDecodeError, and that an error text is kept.
 */
#include "research/records/ResearchJob.h"

#include <gtest/gtest.h>

namespace {

// Wraps one job object, or several already joined by commas, in the jobs envelope.
QByteArray listOf(const QByteArray& job)
{
    return "{\"jobs\": [" + job + "]}";
}

const QByteArray fullJob = R"({"id": "j1", "goal": "Find books", "model": "m", "status": "running",
    "report": "# R", "stepCount": 3, "costUSD": 0.5, "createdAt": 1700000000.25, "updatedAt": 1700000001,
    "extra": true})";

// extra is a key the decoder does not know, and its presence must not fail the decode. With no
// error key, error stays empty.
TEST(ResearchJob, DecodesEveryFieldAndIgnoresUnknownKeys)
{
    const QList<ResearchJob> jobs = decodeResearchJobList(listOf(fullJob));
    ASSERT_EQ(jobs.size(), 1);
    const ResearchJob& job = jobs.first();
    EXPECT_EQ(job.id, "j1");
    EXPECT_EQ(job.goal, "Find books");
    EXPECT_EQ(job.model, "m");
    EXPECT_EQ(job.status, ResearchJob::Status::running);
    EXPECT_EQ(job.report, "# R");
    EXPECT_EQ(job.stepCount, 3);
    EXPECT_DOUBLE_EQ(job.costUSD, 0.5);
    EXPECT_DOUBLE_EQ(job.createdAt, 1700000000.25);
    EXPECT_DOUBLE_EQ(job.updatedAt, 1700000001);
    EXPECT_FALSE(job.error.has_value());
}

struct StatusCase {
    const char* name;
    const char* raw;
    ResearchJob::Status expected;
};

class ResearchJobStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ResearchJobStatus, ReadsTheFiveExactTextsAndAnythingElseAsFailed)
{
    QByteArray job = fullJob;
    // Swaps the quoted status for the case's text. Only the five exact lowercase words decode to
    // their own status; any other string, including "Running", becomes failed.
    job.replace("\"running\"", QByteArray("\"") + GetParam().raw + "\"");
    EXPECT_EQ(decodeResearchJobList(listOf(job)).first().status, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResearchJobStatus,
    testing::Values(StatusCase{"Queued", "queued", ResearchJob::Status::queued},
                    StatusCase{"Running", "running", ResearchJob::Status::running},
                    StatusCase{"Completed", "completed", ResearchJob::Status::completed},
                    StatusCase{"Failed", "failed", ResearchJob::Status::failed},
                    StatusCase{"Cancelled", "cancelled", ResearchJob::Status::cancelled},
                    StatusCase{"UnknownWord", "paused", ResearchJob::Status::failed},
                    StatusCase{"OtherCase", "Running", ResearchJob::Status::failed}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

struct ListCase {
    const char* name;
    QByteArray body;
    bool decodes;
    // Defaults to 0 and is read only when decodes is true.
    qsizetype count = 0;
};

class ResearchJobList : public testing::TestWithParam<ListCase> {};

TEST_P(ResearchJobList, DecodesWholeOrNotAtAll)
{
    const ListCase& c = GetParam();
    if (c.decodes) {
        EXPECT_EQ(decodeResearchJobList(c.body).size(), c.count);
    } else {
        // A list either decodes completely or throws, so no partial result is ever returned.
        EXPECT_THROW(decodeResearchJobList(c.body), ResearchDecodeError);
    }
}

// Takes the job by value, so fullJob itself stays unchanged and only the edited copy is returned.
QByteArray replaced(QByteArray job, const QByteArray& from, const QByteArray& to)
{
    return job.replace(from, to);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResearchJobList,
    testing::Values(
        ListCase{"EmptyList", R"({"jobs": []})", true, 0},
        ListCase{"NullErrorIsNoError", listOf(replaced(fullJob, "\"extra\": true", "\"error\": null")), true, 1},
        ListCase{"IntegerCostDecodes", listOf(replaced(fullJob, "0.5", "0")), true, 1},
        ListCase{"NoJobsKey", R"({"items": []})", false},
        ListCase{"NotJson", "<html>", false},
        ListCase{"MissingStepCount", listOf(replaced(fullJob, "\"stepCount\": 3,", "")), false},
        ListCase{"FractionalStepCount", listOf(replaced(fullJob, "\"stepCount\": 3", "\"stepCount\": 3.5")), false},
        ListCase{"StatusNotAString", listOf(replaced(fullJob, "\"running\"", "7")), false},
        ListCase{"StatusNull", listOf(replaced(fullJob, "\"running\"", "null")), false},
        ListCase{"OneBadJobFailsTheList", listOf(fullJob + ", {\"id\": \"j2\"}"), false}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(ResearchJob, KeepsTheErrorText)
{
    const QByteArray job = replaced(fullJob, "\"extra\": true", "\"error\": \"rate limited\"");
    EXPECT_EQ(decodeResearchJobList(listOf(job)).first().error, QString("rate limited"));
}

}  // namespace

/*
 * Tests ResearchPageModel, the state behind the research page, and one case of ResearchViews
 * handing a job to a page. The fixture's page gets a factory that counts each service it makes
 * over a shared ScriptedResearchAPI, and a 20 ms poll interval. show() queues one list answer,
 * calls pageShown and waits until that answer appears in page.jobs(). The tests then drive the
 * goal and follow-up fields, the selection and the visibility. They read back the jobs, the detail
 * map, the error lines and the static text helpers.
 */
#include "ScriptedResearchAPI.h"
#include "research/ui/ResearchPageModel.h"
#include "research/ui/ResearchViews.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using wendle::test::waitUntil;
using Status = ResearchJob::Status;

namespace {

class ResearchPageModelTest : public testing::Test {
protected:
    ResearchPageModelTest()
        : api(std::make_shared<ScriptedResearchAPI>())
        , page([this] {
            // servicesMade counts factory calls. The polling test expects one, however often the
            // page is shown.
            ++servicesMade;
            return std::make_unique<ResearchJobService>(api, "claude-sonnet-5-5", [](const ResearchJob&) {});
        })
    {
        page.setPollInterval(std::chrono::milliseconds(20));
    }

    // Shows the page and waits for its first refresh.
    void show(const QList<ResearchJob>& jobs)
    {
        api->answerLists(jobs);
        page.pageShown();
        ASSERT_TRUE(waitUntil([&] { return api->listCalls >= 1; }));
        // listCalls goes up when a list call starts, before its answer is applied, so the job
        // count is awaited as well.
        ASSERT_TRUE(waitUntil([&] { return page.jobs().size() == jobs.size(); }));
    }

    std::shared_ptr<ScriptedResearchAPI> api;
    int servicesMade = 0;
    ResearchPageModel page;
};

TEST_F(ResearchPageModelTest, ATrimmedGoalIsSentAndTheFieldClearedAtOnce)
{
    show({});
    // A goal of only spaces and a newline is neither sent nor cleared.
    page.setNewGoal("  \n ");
    page.startJob();
    EXPECT_EQ(page.newGoal(), "  \n ") << "a blank goal starts nothing and stays";
    EXPECT_TRUE(api->actions.isEmpty());

    page.setNewGoal("  Compare e-readers\n");
    // A real goal is trimmed before it is sent, and the field empties synchronously, before the
    // submit has reached the api.
    page.startJob();
    EXPECT_EQ(page.newGoal(), "");
    ASSERT_TRUE(waitUntil([&] { return !api->actions.isEmpty(); }));
    EXPECT_EQ(api->actions.first(), "submit:Compare e-readers:claude-sonnet-5-5");
}

TEST_F(ResearchPageModelTest, AFailedSubmitGivesTheGoalBackWithALine)
{
    show({});
    api->failNextAction();
    page.setNewGoal("Compare e-readers");
    page.startJob();
    // On failure the goal goes back into the field and actionError gets a message.
    ASSERT_TRUE(waitUntil([&] { return !page.actionError().isEmpty(); }));
    EXPECT_EQ(page.newGoal(), "Compare e-readers");
}

TEST_F(ResearchPageModelTest, TheDetailFollowsTheSelectedJob)
{
    // The completed job's report is a one-column table. Here only the kind of its single block is
    // checked.
    show({researchJob("run", Status::running), researchJob("done", Status::completed, 1, "| a |\n|---|\n| *b* |")});

    page.setSelectedId("run");
    QVariantMap detail = page.detail();
    EXPECT_EQ(detail["placeholder"], "Researching…");
    EXPECT_EQ(detail["canCancel"], true);
    EXPECT_EQ(detail["canSend"], false);
    page.setFollowUpText("Why?");
    // A running job has a placeholder, can be cancelled and takes no follow-up, so sendFollowUp
    // leaves the text in place.
    page.sendFollowUp();
    EXPECT_EQ(page.followUpText(), "Why?") << "no follow-up while the job runs";

    page.setSelectedId("done");
    detail = page.detail();
    EXPECT_EQ(detail["placeholder"], "");
    const QVariantList blocks = detail["blocks"].toList();
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks.first().toMap()["kind"], "table");
    page.setFollowUpText("  And then? ");
    // Follow-up text is trimmed before sending, as the goal is, and the field clears at once.
    page.sendFollowUp();
    EXPECT_EQ(page.followUpText(), "");
    ASSERT_TRUE(waitUntil([&] { return api->actions.contains("followUp:done:And then?"); }));

    // Selecting an id that is not in the list leaves no detail.
    page.setSelectedId("gone");
    EXPECT_FALSE(page.hasDetail());
}

TEST_F(ResearchPageModelTest, AFailedFollowUpPutsTheTextBack)
{
    show({researchJob("done", Status::completed)});
    page.setSelectedId("done");
    api->failNextAction();
    page.setFollowUpText("More?");
    page.sendFollowUp();
    ASSERT_TRUE(waitUntil([&] { return !page.actionError().isEmpty(); }));
    EXPECT_EQ(page.followUpText(), "More?");
}

TEST_F(ResearchPageModelTest, PollsOnlyWhileShownAndMakesOneService)
{
    show({});
    // Three more empty answers are queued so that polling has answers to consume. A list call with
    // nothing queued would throw instead.
    for (int i = 0; i < 3; ++i)
        api->answerLists({});
    ASSERT_TRUE(waitUntil([&] { return api->listCalls >= 3; }));
    page.pageHidden();
    const int callsWhenHidden = api->listCalls;
    // A condition that is never true makes waitUntil just run the event loop for 150 ms, several
    // poll intervals.
    waitUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_LE(api->listCalls, callsWhenHidden + 1) << "at most the refresh already in flight";
    page.pageShown();
    EXPECT_EQ(servicesMade, 1);
}

TEST(ResearchPageModel, WithoutAServiceThePageIsUnavailableAndSendsNothing)
{
    // The factory yields no service. Availability is only decided once pageShown has tried the
    // factory, and after that startJob keeps the goal unsent.
    ResearchPageModel page([] { return std::unique_ptr<ResearchJobService>(); });
    EXPECT_TRUE(page.available()) << "not decided before the page shows";
    page.pageShown();
    EXPECT_FALSE(page.available());
    page.setNewGoal("Anything");
    page.startJob();
    EXPECT_EQ(page.newGoal(), "Anything");
}

TEST(ResearchPageModel, Texts)
{
    const struct {
        double cost;
        QString text;
    } costs[] = {{0, ""}, {1.5, "$1.50"}, {0.004, "$0.00"}, {-1, ""}};
    for (const auto& c : costs)
        EXPECT_EQ(ResearchPageModel::costText(c.cost), c.text) << c.cost;

    const struct {
        Status status;
        QString text;
        QString tone;
    } statuses[] = {
        {Status::queued, "Queued", "secondary"},  {Status::running, "Researching…", "blue"},
        {Status::completed, "Done", "green"},     {Status::failed, "Failed", "red"},
        {Status::cancelled, "Cancelled", "orange"},
    };
    for (const auto& s : statuses) {
        EXPECT_EQ(ResearchPageModel::statusText(s.status), s.text);
        EXPECT_EQ(ResearchPageModel::statusTone(s.status), s.tone);
    }

    EXPECT_EQ(ResearchPageModel::reportColorForTheme("sunset"), QColor::fromRgbF(1.0f, 0.45f, 0.2f));
    EXPECT_EQ(ResearchPageModel::reportColorForTheme("monochrome"), QColor::fromRgbF(1, 1, 1));
    // Markdown bold becomes a b element, while a literal tag in the text is escaped rather than
    // kept as markup.
    EXPECT_EQ(ResearchPageModel::cellHtml("**a** <b>"), "<b>a</b> &lt;b&gt;");
}

}  // namespace

namespace {

// A click on "Research ready" selects its job on the page on screen, or on
// the next page made when none is on screen.
TEST(ResearchViews, OpeningAJobSelectsItOnThePageOnScreenOrTheNextOne)
{
    // openJob before any page exists is held and taken by the next page created. Later, the page
    // on screen is switched directly, while a hidden page is skipped and the id is kept for the
    // next new page.
    auto api = std::make_shared<ScriptedResearchAPI>();
    api->answerLists({researchJob("job-1", Status::completed), researchJob("job-2", Status::running)});
    ResearchViews views([api] {
        return std::make_unique<ResearchJobService>(api, "claude-sonnet-5-5", [](const ResearchJob&) {});
    });

    views.openJob("job-1");
    std::unique_ptr<QObject> first(views.createPageModel());
    auto* page = qobject_cast<ResearchPageModel*>(first.get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->selectedId(), "job-1");
    page->pageShown();
    ASSERT_TRUE(waitUntil([&] { return page->hasDetail(); }));
    EXPECT_EQ(page->detail().value("goal").toString(), "Goal of job-1");

    views.openJob("job-2");
    EXPECT_EQ(page->selectedId(), "job-2") << "the page on screen follows at once";
    std::unique_ptr<QObject> second(views.createPageModel());
    EXPECT_EQ(qobject_cast<ResearchPageModel*>(second.get())->selectedId(), "") << "taken once only";

    // A page that has left the screen but is not yet collected takes nothing.
    page->pageHidden();
    // Destroying second removes the page that never showed. The hidden first page stays alive and
    // so remains a candidate that must be skipped.
    second.reset();
    views.openJob("job-1");
    EXPECT_EQ(page->selectedId(), "job-2");
    std::unique_ptr<QObject> third(views.createPageModel());
    EXPECT_EQ(qobject_cast<ResearchPageModel*>(third.get())->selectedId(), "job-1");
}

}  // namespace

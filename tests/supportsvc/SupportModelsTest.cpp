// The toast's rendering of every status, the release notes and the review
// prompt with the records and events around it.

#include "IngestFixture.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "support/HelpPage.h"
#include "support/ReviewPrompt.h"
#include "support/SupportEndpoints.h"
#include "support/WhatsNew.h"
#include "support/ui/ReviewPromptModel.h"
#include "support/ui/UpdateToastModel.h"
#include "support/ui/WhatsNewViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <functional>

using wendle::test::waitUntil;

namespace {

// `canSendRatings`: whether the build has somewhere to send a rating.
std::unique_ptr<AppState> makeState(DefaultsStore& store, bool canSendRatings = true)
{
    // The rating check is a lambda that captures the flag by value, so each state keeps the answer
    // it was built with for as long as it lives.
    AppState::Options options;
    options.store = &store;
    options.services.canSendRatings = [canSendRatings] { return canSendRatings; };
    return std::make_unique<AppState>(std::move(options));
}

TranscriptionEntry dictation(const QString& text)
{
    // Each call draws a new id, so entries added in a loop never share one; the text is the only
    // thing callers vary, and they set `failure` themselves to make a failed entry.
    TranscriptionEntry entry;
    entry.id = QUuid::createUuid();
    entry.text = text;
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.durationSeconds = 1.0;
    return entry;
}

class SupportModelsTest : public IngestFixture {
public:
    void SetUp() override
    {
        IngestFixture::SetUp();
        // The fake ingestion endpoint is installed before the state is built, so events sent
        // during a test reach it and can be awaited with waitForEvent.
        install(config(1, std::chrono::milliseconds(5)));
        store = std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
        state = makeState(*store);
    }
    // `state` is declared after `store`, so it is destroyed first and never outlives the store
    // whose address it was given.
    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> state;
};

TEST_F(SupportModelsTest, TheToastRendersEveryStatus)
{
    // One row per status: the expected title, subtitle, spinner, close button, action buttons and
    // percent text; 0.426 gives "42%" and 0.999 gives "99%", so the fraction is cut down rather
    // than rounded, and statuses without progress read "0%".
    const struct {
        UpdateStatus status;
        const char* title;
        const char* subtitle;
        bool spinner, close, actions;
        const char* percent;
    } cases[] = {
        {{UpdateStatus::Available{"2.1"}}, "Update Available", "Wendle 2.1 is ready to install", false, true, true, "0%"},
        {{UpdateStatus::Downloading{0.0}}, "Downloading Update", "", false, false, false, "0%"},
        {{UpdateStatus::Downloading{0.426}}, "Downloading Update", "", false, false, false, "42%"},
        {{UpdateStatus::Downloading{0.999}}, "Downloading Update", "", false, false, false, "99%"},
        {{UpdateStatus::Downloading{1.0}}, "Downloading Update", "", false, false, false, "100%"},
        {{UpdateStatus::Checking{}}, "Checking for Updates", "Looking for new versions...", true, false, false, "0%"},
        {{UpdateStatus::Installing{}}, "Installing Update", "Please wait...", true, false, false, "0%"},
        {{UpdateStatus::UpToDate{}}, "Up to Date", "You're running the latest version", false, false, false, "0%"},
        {{UpdateStatus::Error{"Disk full"}}, "Update Failed", "Disk full", false, true, false, "0%"},
        {{UpdateStatus::None{}}, "", "", false, false, false, "0%"},
    };
    // The callbacks are passed in the order install, dismiss, dismiss error, open a URL, then the
    // changelog address; the open callback only records the URL, so nothing is fetched from that
    // address.
    int installs = 0, dismissals = 0, errorDismissals = 0;
    QList<QUrl> opened;
    UpdateToastModel toast(state.get(), {[&] { ++installs; }, [&] { ++dismissals; }, [&] { ++errorDismissals; },
                                         [&](const QUrl& url) { opened << url; }, QUrl("http://127.0.0.1:1/changelog")});
    // The toast is built once and reads its status from the state, so setting a new status is all
    // each row needs.
    for (const auto& c : cases) {
        state->setUpdateStatus(c.status);
        SCOPED_TRACE(toast.kind().toStdString());
        // Every status except None makes the toast visible.
        EXPECT_EQ(toast.isVisible(), !std::holds_alternative<UpdateStatus::None>(c.status.value));
        EXPECT_EQ(toast.title(), c.title);
        // A downloading toast's subtitle is not checked, so the table's empty string for those
        // rows means nothing.
        if (toast.kind() != "downloading") {
            EXPECT_EQ(toast.subtitle(), c.subtitle);
        }
        EXPECT_EQ(toast.showsSpinner(), c.spinner);
        // The symbol is empty exactly when the spinner shows, so the two never appear together.
        EXPECT_EQ(toast.symbol().isEmpty(), c.spinner);
        EXPECT_EQ(toast.showsClose(), c.close);
        EXPECT_EQ(toast.showsActions(), c.actions);
        EXPECT_EQ(toast.percentText(), c.percent);
    }

    state->setUpdateStatus({UpdateStatus::Available{"2.1"}});
    // Installing an offer calls only the install callback; neither dismissal callback runs.
    toast.install();
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(dismissals + errorDismissals, 0);
    toast.openChangelog();
    EXPECT_EQ(opened, QList<QUrl>{QUrl("http://127.0.0.1:1/changelog")});
    // Closing an offer calls the dismiss callback and also resets the shared status to None.
    toast.close();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(state->updateStatus(), UpdateStatus{UpdateStatus::None{}});
    // Closing an Error calls the error dismissal instead, leaving the offer's dismiss count at
    // one.
    state->setUpdateStatus({UpdateStatus::Error{"x"}});
    toast.close();
    EXPECT_EQ(errorDismissals, 1);
    EXPECT_EQ(dismissals, 1) << "closing an error never dismisses an offer";
}

// The notes the app carries are those of the version it is built as, so a
// new installation of this build has its "What's New" to show.
TEST(ReleaseNotes, TheBuildsOwnVersionHasItsNotes)
{
    // WENDLE_VERSION is the version the build is compiled as; the notes must exist for it.
    const auto notes = WhatsNew::release(QStringLiteral(WENDLE_VERSION));
    ASSERT_TRUE(notes.has_value()) << "no release notes for " << WENDLE_VERSION;
    EXPECT_FALSE(notes->features.isEmpty());
    // No video has been made for this release, so no card shows one.
    for (const QVariant& card : WhatsNewViewModel(*notes, {}).features())
        EXPECT_EQ(card.toMap().value("mediaKind").toString(), "none") << card.toMap().value("title").toString().toStdString();
}

// A card shows a media frame only for media that is really there.
TEST(ReleaseNotes, ACardWithoutRealMediaShowsNoFrame)
{
    using Kind = WhatsNewFeature::MediaKind;
    // Only a youtu.be link that carries an id is shown as media; a bad host, a watch link without
    // an id, a missing file, an empty string, or the kind none all show "none".
    const struct {
        Kind kind;
        const char* media;
        const char* shown;  // the card's mediaKind
    } cases[] = {
        {Kind::youtube, "", "none"},
        {Kind::youtube, "https://vimeo.com/1/2", "none"},
        {Kind::youtube, "https://www.youtube.com/watch", "none"},
        {Kind::video, "no-such-clip", "none"},
        {Kind::video, "", "none"},
        {Kind::image, "no-such-picture", "none"},
        {Kind::none, "abc", "none"},
        {Kind::youtube, "https://youtu.be/abc", "youtube"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.media);
        // Each row builds a one-card sheet with no actions, so nothing can be opened from it.
        const WhatsNewViewModel sheet({"1.0", "One", {WhatsNewFeature{"star", "Card", "Text", c.kind, c.media}}}, {});
        const QVariantMap card = sheet.features().first().toMap();
        EXPECT_EQ(card.value("mediaKind").toString(), QString(c.shown));
        // A card shown as none also carries an empty mediaUrl.
        if (QString(c.shown) == "none") {
            EXPECT_TRUE(card.value("mediaUrl").toString().isEmpty());
        }
    }
}

TEST_F(SupportModelsTest, ReleaseNotesShowOncePerVersion)
{
    const struct {
        const char* version;
        // Only "0.1.0" has notes; an unknown version, an empty one and a two-part one have none.
        bool hasNotes;
    } versions[] = {{"0.1.0", true}, {"0.9.1", false}, {"", false}, {"0.9", false}};
    for (const auto& v : versions) {
        SCOPED_TRACE(v.version);
        // Each version gets its own store file, named after it, so no row sees a version stored by
        // an earlier one; the empty version gives "v-.sqlite".
        DefaultsStore fresh(QDir(wendle::test::scratchDir()).filePath(QString("v-%1.sqlite").arg(v.version)));
        auto s = makeState(fresh);
        EXPECT_EQ(WhatsNew::release(v.version).has_value(), v.hasNotes);
        // Checking raises the sheet exactly when the version has notes.
        WhatsNew::checkWhatsNew(*s, v.version);
        EXPECT_EQ(s->showWhatsNew(), v.hasNotes);
        if (!v.hasNotes)
            continue;
        // Dismissing both hides the sheet and stores the version, so a second check for the same
        // version shows nothing.
        WhatsNew::sheetDismissed(*s, v.version);
        EXPECT_FALSE(s->showWhatsNew());
        EXPECT_EQ(s->lastSeenWhatsNewVersion(), QString(v.version));
        WhatsNew::checkWhatsNew(*s, v.version);
        EXPECT_FALSE(s->showWhatsNew()) << "seen once, not again";
        // A second state built over the same store file reads back the stored version, so the
        // check stays quiet there too.
        auto reloaded = makeState(fresh);
        WhatsNew::checkWhatsNew(*reloaded, v.version);
        EXPECT_FALSE(reloaded->showWhatsNew()) << "the seen version is stored";
    }

    // The notes stay true whichever voices and providers the user picked.
    for (const WhatsNewFeature& feature : WhatsNew::releases().first().features) {
        EXPECT_FALSE(feature.description.contains("fully on-device"));
        EXPECT_FALSE(feature.description.contains("no cloud round-trip"));
    }
    // The second feature of the first release names the local address as a word standing between
    // spaces.
    EXPECT_TRUE(WhatsNew::releases().first().features[1].description.contains(" http://127.0.0.1 "));
}

// Only a version other than the last one seen, with release notes, presents
// the sheet; only dismissing it records the version.
TEST_F(SupportModelsTest, WhatsNewFollowsTheLastSeenVersion)
{
    // lastSeen is optional, so "never seen" is nullopt; versions are compared only for difference,
    // so a last-seen 1.0.0 still shows the sheet when 0.1.0 runs.
    const struct {
        const char* name;
        std::optional<QString> lastSeen;
        const char* running;
        bool shown;
    } cases[] = {
        {"same version", QString("0.1.0"), "0.1.0", false},
        {"new version with notes", QString("0.0.9"), "0.1.0", true},
        {"never seen counts as different", std::nullopt, "0.1.0", true},
        {"an older version is different too", QString("1.0.0"), "0.1.0", true},
        {"no notes for it", QString("0.8.0"), "0.9.1", false},
        {"no readable version", QString("0.8.0"), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's state is shared by every row, so the flag is cleared first; otherwise a
        // row expecting false could pass on the previous row's true.
        state->setShowWhatsNew(false);
        state->setLastSeenWhatsNewVersion(c.lastSeen);
        WhatsNew::checkWhatsNew(*state, c.running);
        EXPECT_EQ(state->showWhatsNew(), c.shown);
        // Checking leaves the stored version exactly as the row set it, absent or not.
        EXPECT_EQ(state->lastSeenWhatsNewVersion(), c.lastSeen) << "checking never records the version";
    }

    state->setShowWhatsNew(true);
    // Dismissing with an empty version stores nullopt, not an empty string.
    WhatsNew::sheetDismissed(*state, "");
    EXPECT_FALSE(state->showWhatsNew());
    EXPECT_EQ(state->lastSeenWhatsNewVersion(), std::nullopt) << "an unreadable version is stored as none";
}

TEST_F(SupportModelsTest, VideoIdsAndTheSheetModel)
{
    // Default endpoints carry the YouTube hosts that the expected thumbnail and watch URLs use.
    const SupportEndpoints endpoints;
    const struct {
        const char* input;
        const char* id;  // "" for none
    } cases[] = {
        {"dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://youtu.be/dQw4w9WgXcQ/", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?t=10&v=dQw4w9WgXcQ&list=x", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/embed/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://m.youtube.com/shorts/abc", "abc"},
        {"https://www.youtube.com/watch", ""},
        {"https://vimeo.com/123/456", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WhatsNew::extractVideoId(c.input, endpoints).value_or(QString()), QString(c.id)) << c.input;
    EXPECT_EQ(WhatsNew::thumbnailUrl("abc", endpoints), QUrl("https://img.youtube.com/vi/abc/hqdefault.jpg"));
    // The copy with its thumbnail host cleared yields an empty thumbnail URL rather than a
    // malformed one.
    SupportEndpoints withoutThumbnails = endpoints;
    withoutThumbnails.youTubeThumbnailHost.clear();
    EXPECT_TRUE(WhatsNew::thumbnailUrl("abc", withoutThumbnails).isEmpty());
    EXPECT_EQ(WhatsNew::watchUrl("abc", endpoints), QUrl("https://youtu.be/abc"));

    int dismissed = 0;
    QList<QUrl> opened;
    // The release is dereferenced without a check; the sheet gets a dismiss callback and an open
    // callback that only records URLs.
    WhatsNewViewModel sheet(*WhatsNew::release("0.1.0"), {[&] { ++dismissed; }, [&](const QUrl& u) { opened << u; }});
    // The version line joins the version and the release title with an em dash (U+2014).
    EXPECT_EQ(sheet.versionLine(), "Version 0.1.0 \u2014 Give Your Coding Agent a Voice");
    EXPECT_TRUE(sheet.showsIndicators());
    EXPECT_EQ(sheet.features().size(), 2);
    sheet.setCurrentIndex(1);
    // Index 7 is past the two features, so it is ignored and the index stays at 1.
    sheet.setCurrentIndex(7);
    EXPECT_EQ(sheet.currentIndex(), 1);
    // openVideo opens nothing when no id can be extracted; with an id it opens the watch URL built
    // from it.
    sheet.openVideo("https://vimeo.com/1/2");
    EXPECT_TRUE(opened.isEmpty()) << "no id, nothing opens";
    sheet.openVideo("https://youtu.be/abc");
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://youtu.be/abc")});
    sheet.continuePressed();
    EXPECT_EQ(dismissed, 1);
    // A sheet with a single card shows no page indicators.
    WhatsNewViewModel single({"1.0", "One", {WhatsNewFeature{"star", "Only", "Just one", WhatsNewFeature::MediaKind::none, QString()}}}, {});
    EXPECT_FALSE(single.showsIndicators());
}

// "Watch Tutorials" leads to the help page a build names, else to the first
// help file shipped with the app.
TEST(HelpPage, TheBuildsPageElseTheFirstShippedFileThatExists)
{
    const QString shipped = QDir(wendle::test::scratchDir()).filePath("doc/README.md");
    // QFile does not create directories, so the parent path is made before the file is opened.
    QDir().mkpath(QFileInfo(shipped).path());
    QFile file(shipped);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# Wendle\n");
    file.close();
    // This path is never created, so it stands for a listed help file that is absent.
    const QString missing = QDir(wendle::test::scratchDir()).filePath("nowhere/README.md");

    SupportEndpoints withPage;
    withPage.helpURL = QUrl("https://wendle.test/help");
    const SupportEndpoints withoutPage;
    const struct {
        const char* name;
        // The row holds a reference to one of the two endpoint objects above, which outlive the
        // table.
        const SupportEndpoints& endpoints;
        QStringList shippedHelp;
        QUrl expected;
    } cases[] = {
        {"the build's page", withPage, {missing, shipped}, QUrl("https://wendle.test/help")},
        {"the first shipped file there", withoutPage, {missing, shipped}, QUrl::fromLocalFile(shipped)},
        {"a folder is no help", withoutPage, {QFileInfo(shipped).path()}, QUrl()},
        {"nothing at all", withoutPage, {missing}, QUrl()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(helpPage(c.endpoints, c.shippedHelp), c.expected) << c.name;

    // The build names its page through the environment as well.
    qputenv("WENDLE_HELP_URL", "https://wendle.test/guide");
    EXPECT_EQ(SupportEndpoints::current().helpURL, QUrl("https://wendle.test/guide"));
    qunsetenv("WENDLE_HELP_URL");
    // Without one, the app's own README is there to fall back to.
    EXPECT_TRUE(helpPage(SupportEndpoints(), shippedHelpFiles()).isLocalFile());
}

TEST_F(SupportModelsTest, AutomaticReviewPromptAndCardFollowTheirRules)
{
    const qint64 day = 86400;
    // Most rows leave failedFirst at 0 and canSendRatings at true. The limits tested are 10
    // dictations, 90 days since the prompt closed and 180 since a review; failed dictations do not
    // count toward the 10.
    const struct {
        const char* name;
        int history;
        std::optional<qint64> submittedDaysAgo, promptedDaysAgo;
        bool whatsNew;
        bool expectPrompt;
        int failedFirst = 0;  // failed dictations before the transcribed ones
        bool canSendRatings = true;
    } cases[] = {
        {"9 dictations", 9, {}, {}, false, false},
        {"10 dictations", 10, {}, {}, false, true},
        {"prompt closed 89 days ago", 10, {}, 89, false, false},
        {"prompt closed 90 days ago", 10, {}, 90, false, true},
        {"review 179 days ago", 10, 179, {}, false, false},
        {"review 180 days ago", 10, 180, {}, false, true},
        {"What's New showing", 10, {}, {}, true, false},
        {"9 dictations and 3 failed ones", 9, {}, {}, false, false, 3},
        {"10 dictations after 3 failed ones", 10, {}, {}, false, true, 3},
        {"a build with nowhere to send a rating", 10, {}, {}, false, false, 0, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `n` numbers the store files r0, r1 and so on, and keeps counting into the card table
        // below, so no two cases share a file.
        DefaultsStore fresh(QDir(wendle::test::scratchDir()).filePath(QString("r%1.sqlite").arg(n++)));
        auto s = makeState(fresh, c.canSendRatings);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (c.submittedDaysAgo)
            s->setLastReviewSubmittedDate(now.addSecs(-*c.submittedDaysAgo * day - 60));
        if (c.promptedDaysAgo)
            s->setLastReviewPromptDate(now.addSecs(-*c.promptedDaysAgo * day + (*c.promptedDaysAgo == 89 ? 60 : -60)));
        s->setShowWhatsNew(c.whatsNew);
        // Failed entries, with empty text and a failure set, are added before the successful ones.
        for (int i = 0; i < c.failedFirst; ++i) {
            TranscriptionEntry failed = dictation(QString());
            failed.failure = QStringLiteral("Transcription failed");
            s->addTranscription(failed);
        }
        for (int i = 0; i < c.history - 1; ++i)
            s->addTranscription(dictation(QStringLiteral("words %1").arg(i)));
        EXPECT_FALSE(s->showReviewPrompt());
        s->addTranscription(dictation(QStringLiteral("last")));
        EXPECT_EQ(s->showReviewPrompt(), c.expectPrompt);
        // The card follows the same rules as the automatic prompt in every row.
        EXPECT_EQ(s->shouldShowReviewCard(), c.expectPrompt);
    }

    // A dismissed card comes back at a later launch once its time has passed.
    const struct {
        const char* name;
        std::optional<qint64> submittedDaysAgo, promptedDaysAgo;
        bool staysDismissed;
    } card[] = {
        {"no dates", {}, {}, true},
        {"closed 89 days ago", {}, 89, true},
        {"closed 91 days ago", {}, 91, false},
        {"reviewed 179 days ago", 179, 91, true},
        {"reviewed 181 days ago", 181, {}, false},
    };
    for (const auto& c : card) {
        SCOPED_TRACE(c.name);
        DefaultsStore fresh(QDir(wendle::test::scratchDir()).filePath(QString("c%1.sqlite").arg(n++)));
        // The flag is written straight to the store, before any state exists, as it would be found
        // at a later launch.
        fresh.setBool("reviewCardDismissed", true);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Dates here are whole days with no offset, so rows use 89, 91, 179 and 181, away from the
        // limits.
        const auto ago = [&](std::optional<qint64> days) {
            return days ? std::optional<QDateTime>(now.addSecs(-*days * day)) : std::nullopt;
        };
        EXPECT_EQ(AppState::resolveReviewCardDismissed(fresh, ago(c.submittedDaysAgo), ago(c.promptedDaysAgo)),
                  c.staysDismissed);
    }
}

TEST_F(SupportModelsTest, ThePromptCollectsTheAnswerAndItsActionsRecordIt)
{
    std::optional<std::pair<int, std::optional<QString>>> submitted;
    int cancels = 0, closes = 0;
    ReviewPromptModel prompt({[&](int r, std::optional<QString> c) { submitted = {r, c}; }, [&] { ++cancels; },
                              [&] { ++closes; }},
                             500, std::chrono::milliseconds(30));
    // With no star chosen the prompt cannot submit, and submit does nothing.
    EXPECT_FALSE(prompt.canSubmit());
    prompt.submit();
    EXPECT_FALSE(submitted.has_value());

    prompt.chooseStar(2);
    // Hovering changes only the stars shown; leaving shows the chosen rating again.
    prompt.hoverStar(4);
    EXPECT_EQ(prompt.activeStars(), 4);
    EXPECT_EQ(prompt.rating(), 2);
    prompt.leaveStar();
    EXPECT_EQ(prompt.activeStars(), 2);
    prompt.chooseStar(3);
    // Three stars or fewer ask how to improve; four ask what is loved, and the typed comment
    // survives the change.
    EXPECT_EQ(prompt.commentLabel(), "How can we improve?");
    prompt.setComment(QString(600, 'c'));
    EXPECT_EQ(prompt.comment().size(), 500);
    prompt.chooseStar(4);
    EXPECT_EQ(prompt.commentLabel(), "What do you love about Wendle?");
    EXPECT_EQ(prompt.comment().size(), 500) << "the comment is kept";
    // Choosing 0 is ignored, so a chosen rating stays.
    prompt.chooseStar(0);
    EXPECT_EQ(prompt.rating(), 4) << "a rating cannot be taken back";

    // Whitespace is not trimmed: the comment is submitted as typed.
    prompt.setComment("   ");
    prompt.submit();
    ASSERT_TRUE(submitted.has_value());
    EXPECT_EQ(submitted->first, 4);
    EXPECT_EQ(submitted->second, QString("   ")) << "blanks are passed as typed";
    EXPECT_TRUE(prompt.submitted());
    EXPECT_TRUE(waitUntil([&] { return closes == 1; }));

    // Built with only a submit callback and the default limits; it writes into the same
    // `submitted`, and an untouched comment arrives as nullopt.
    ReviewPromptModel empty({[&](int r, std::optional<QString> c) { submitted = {r, c}; }, {}, {}});
    empty.chooseStar(5);
    empty.submit();
    EXPECT_EQ(submitted->second, std::nullopt);
    // With no cancel callback, notNow calls nothing, so the counter stays at 0 until the first
    // prompt's notNow.
    empty.notNow();
    EXPECT_EQ(cancels, 0);
    prompt.notNow();
    EXPECT_EQ(cancels, 1);

    // What the window records around it, and the events it sends.
    ReviewPrompt::submit(*state, 5, QString("great"));
    ASSERT_TRUE(state->lastReviewSubmittedDate().has_value());
    EXPECT_LT(state->lastReviewSubmittedDate()->secsTo(QDateTime::currentDateTimeUtc()), 5);
    EXPECT_TRUE(state->reviewCardDismissed());
    ASSERT_TRUE(waitForEvent("app_review_submitted"));
    EXPECT_EQ(events().last().value("properties").toObject().value("comment").toString(), "great");

    state->setShowReviewPrompt(true);
    // Cancelling hides the prompt, records the prompt date and sends a dismissed event.
    ReviewPrompt::cancel(*state);
    EXPECT_FALSE(state->showReviewPrompt());
    EXPECT_TRUE(state->lastReviewPromptDate().has_value());
    ASSERT_TRUE(waitForEvent("app_review_dismissed"));

    state->setLastReviewPromptDate(std::nullopt);
    state->setReviewCardDismissed(false);
    ReviewPrompt::dismissCard(*state);
    EXPECT_TRUE(state->reviewCardDismissed());
    EXPECT_TRUE(state->lastReviewPromptDate().has_value());
    ASSERT_TRUE(waitUntil([&] { return eventNames().count("app_review_dismissed") == 2; }));

    state->setLastReviewPromptDate(std::nullopt);
    state->setShowReviewPrompt(true);
    // After close, the sheet's own dismissal still hides it and records the date.
    ReviewPrompt::close(*state);
    ReviewPrompt::sheetDismissed(*state);
    EXPECT_FALSE(state->showReviewPrompt());
    EXPECT_TRUE(state->lastReviewPromptDate().has_value());

    // Escape or a click beside the sheet: only the dismissal runs.
    state->setLastReviewPromptDate(std::nullopt);
    state->setShowReviewPrompt(true);
    ReviewPrompt::sheetDismissed(*state);
    // The flag must fall back to false, or setting it true again would change nothing.
    EXPECT_FALSE(state->showReviewPrompt()) << "a later request must be able to present it again";
    EXPECT_TRUE(state->lastReviewPromptDate().has_value());
}

}  // namespace

#include "support/WendleUserDriver.h"
#include "support/ui/FeedbackPageModel.h"
#include "support/ui/SupportViews.h"

namespace {

// Stars and a comment given where they would reach no one are not asked for:
// the window's sheet says why instead, worded as the feedback page is.
TEST_F(SupportModelsTest, TheRatingSheetSaysWhenARatingWouldReachNoOne)
{
    // A driver with default hooks is enough: the views are only asked for new models.
    WendleUserDriver driver(WendleUserDriver::Hooks{});
    SupportViews views(*state, driver, "0.1.0");
    const struct {
        const char* name;
        std::function<void()> arrange;
        // Each row's arrange step changes telemetry after the loop's reset; a null saying means
        // the rating is sent.
        const char* saying;  // none: the rating is sent
    } cases[] = {
        {"a build with an ingestion endpoint", [] {}, nullptr},
        {"a build without one", [] { TelemetryService::installClient(nullptr); },
         "This build of Wendle doesn't offer sending ratings."},
        {"usage data turned off", [] { TelemetryService::applyChoice(false); },
         "Ratings go out with usage data, which is off: turn on Send Usage Data in Settings \u2192 About to send one."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reinstalling the endpoint and turning the choice back on undoes the previous row's
        // arrange step.
        install(config(1, std::chrono::milliseconds(5)));
        TelemetryService::applyChoice(true);
        c.arrange();
        // The view hands over a new object each call, so it is held in a unique_ptr and cast to
        // check its type.
        std::unique_ptr<QObject> prompt(views.newReviewPrompt());
        auto* review = qobject_cast<ReviewPromptModel*>(prompt.get());
        ASSERT_TRUE(review);
        review->chooseStar(5);
        review->setComment(QStringLiteral("Lovely"));
        const QString saying = review->property("cannotSendText").toString();
        // When a rating would reach no one, chosen stars are ignored, submit does nothing and the
        // card is left as it was.
        if (c.saying) {
            EXPECT_EQ(saying, QString::fromUtf8(c.saying));
            EXPECT_EQ(review->rating(), 0) << "no star is taken";
            EXPECT_FALSE(review->canSubmit());
            review->submit();
            EXPECT_FALSE(review->submitted()) << "no thank-you for a rating that went nowhere";
            EXPECT_FALSE(state->reviewCardDismissed());
        } else {
            EXPECT_TRUE(saying.isEmpty()) << saying.toStdString();
            ASSERT_TRUE(review->canSubmit());
            review->submit();
            EXPECT_TRUE(waitForEvent("app_review_submitted"));
            // The card is reset so the next row's "not dismissed" check starts clean.
            state->setReviewCardDismissed(false);
        }
    }
    // One wording for both: the feedback page's line, naming what is not sent.
    TelemetryService::installClient(nullptr);
    std::unique_ptr<QObject> prompt(views.newReviewPrompt());
    QString feedbackLine = FeedbackPageModel::notOfferedText();
    // replace works in place on the copy, so the feedback page's line with "feedback" turned into
    // "ratings" must be the sheet's text.
    EXPECT_EQ(prompt->property("cannotSendText").toString(), feedbackLine.replace(QStringLiteral("feedback"), QStringLiteral("ratings")));
}

TEST_F(SupportModelsTest, TheWindowGetsFreshModelsAndItsActions)
{
    WendleUserDriver driver(WendleUserDriver::Hooks{});
    SupportViews withNotes(*state, driver, "0.1.0");
    std::unique_ptr<QObject> first(withNotes.newFeedbackPage());
    // Two calls must give two distinct objects.
    std::unique_ptr<QObject> second(withNotes.newFeedbackPage());
    ASSERT_TRUE(qobject_cast<FeedbackPageModel*>(first.get()));
    EXPECT_NE(first.get(), second.get()) << "each showing of the page starts afresh";

    // The views were built with 0.1.0, which has notes, so checking raises the sheet.
    withNotes.checkWhatsNew();
    EXPECT_TRUE(state->showWhatsNew());
    std::unique_ptr<QObject> sheet(withNotes.newWhatsNew());
    ASSERT_TRUE(qobject_cast<WhatsNewViewModel*>(sheet.get()));
    // Continue clears the flag; the stored version is checked only after the window's own
    // dismissal call.
    qobject_cast<WhatsNewViewModel*>(sheet.get())->continuePressed();
    EXPECT_FALSE(state->showWhatsNew());
    withNotes.whatsNewDismissed();
    EXPECT_EQ(state->lastSeenWhatsNewVersion(), QString("0.1.0"));

    SupportViews withoutNotes(*state, driver, "0.9.1");
    // Without notes for the version there is no sheet model, only nullptr.
    EXPECT_EQ(withoutNotes.newWhatsNew(), nullptr);

    std::unique_ptr<QObject> prompt(withNotes.newReviewPrompt());
    auto* review = qobject_cast<ReviewPromptModel*>(prompt.get());
    ASSERT_TRUE(review);
    state->setShowReviewPrompt(true);
    // notNow on a view's prompt hides it and sends the dismissed event.
    review->notNow();
    EXPECT_FALSE(state->showReviewPrompt());
    ASSERT_TRUE(waitForEvent("app_review_dismissed"));
}

}  // namespace

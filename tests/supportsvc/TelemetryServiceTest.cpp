/*
 * Drives the telemetry calls end to end against the fixture's fake ingest server. Each test
 * installs a client config, fires catalogue calls, then waits for posted batches and inspects the
 * events in them. The tests cover batching, retries, captures from several threads, opt-out, a
 * missing endpoint, the stored choice read by initialize(), per-event properties and the gate held
 * by AppState. Many tests send reviewDismissed() as a last marker and wait for it. The expected
 * event lists are compared in order, so the tests rely on events reaching the server in the order
 * they were captured.
 */
#include "IngestFixture.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"

#include <QDir>
#include <QThread>
#include <QUuid>

#include <functional>

using wendle::test::FakeResponse;
using wendle::test::waitUntil;

namespace {

// Adds nothing to IngestFixture; it only gives these TEST_F cases a suite of their own.
class TelemetryTest : public IngestFixture {};

TEST_F(TelemetryTest, FullBatchIsPostedWithKeyInstallIdTimestampsAndLinuxPlatform)
{
    // A batch of three with an hour's interval, so only the count can trigger the post.
    install(config(3, std::chrono::hours(1)));
    TelemetryService::appLaunched();
    TelemetryService::modelLoaded(QStringLiteral("whisper-small.en"));
    // Two of the three slots are filled, so nothing may have been posted yet.
    ASSERT_EQ(TelemetryService::client()->queuedCount(), 2) << "held until the batch is full";
    // The third event fills the batch and triggers the single post.
    TelemetryService::commandPaletteOpened(QStringLiteral("shortcut"));

    ASSERT_TRUE(waitUntil([&] { return batches().size() == 1; }));
    const QJsonObject batch = batches().first();
    EXPECT_EQ(batch.value("key").toString(), "phc_test_key");
    const QList<QJsonObject> sent = events();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(eventNames(), QStringList({"app_launched", "model_loaded", "command_palette_opened"}));
    for (const QJsonObject& event : sent) {
        EXPECT_EQ(event.value("distinct_id").toString(), "install-1");
        // Each timestamp must parse as ISO 8601 with milliseconds.
        EXPECT_TRUE(QDateTime::fromString(event.value("timestamp").toString(), Qt::ISODateWithMs).isValid());
        EXPECT_EQ(event.value("properties").toObject().value("platform").toString(), "linux");
    }
    // appLaunched carries no properties of its own, only the platform added to every event.
    EXPECT_EQ(sent[0].value("properties").toObject().keys(), QStringList({"platform"}));
    EXPECT_EQ(sent[1].value("properties").toObject().value("model").toString(), "whisper-small.en");
}

TEST_F(TelemetryTest, AnEventWaitsNoLongerThanTheInterval)
{
    // A batch size of 50 is never reached by one event, so only the 30 ms interval can flush it.
    install(config(50, std::chrono::milliseconds(30)));
    TelemetryService::onboardingStarted();
    EXPECT_TRUE(waitForEvent("onboarding_started"));
}

TEST_F(TelemetryTest, CapturesFromOtherThreadsAllArrive)
{
    // Four threads each send 25 events, 100 in all, spread over at least ten posts of ten.
    install(config(10, std::chrono::milliseconds(30)));
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([] {
            for (int i = 0; i < 25; ++i)
                TelemetryService::formattingSkipped(QStringLiteral("disabled"), i);
        }));
        threads.back()->start();
    }
    // Joins every thread before waiting, so all 100 captures have been made by then.
    for (auto& thread : threads)
        thread->wait();
    // On failure, the message shows how many events did arrive.
    EXPECT_TRUE(waitUntil([&] { return events().size() == 100; })) << events().size();
}

TEST_F(TelemetryTest, FailedBatchIsRetriedThenGivenUp)
{
    // The first post gets 503 and the retry gets 200, so the same batch reaches the server twice.
    server.route("POST", QStringLiteral("/batch"),
                 {FakeResponse::json(503, "{}"), FakeResponse::json(200, "{}")});
    // A batch size of one, so each event is posted on its own.
    install(config(1));
    TelemetryService::reviewDismissed();
    ASSERT_TRUE(waitUntil([&] { return batches().size() == 2; }));
    EXPECT_EQ(eventNames(), QStringList({"app_review_dismissed", "app_review_dismissed"}));

    // From here every post of this route is answered with 500.
    server.route("POST", QStringLiteral("/batch"), {FakeResponse::json(500, "{}")});
    int dropped = 0;
    // Adds up the counts of dropped events reported by the client.
    QObject::connect(TelemetryService::client(), &AnalyticsClient::batchDropped, [&](int n) { dropped += n; });
    TelemetryService::googleDriveConnected();
    ASSERT_TRUE(waitUntil([&] { return dropped == 1; }));
    // The one event is posted three times and then reported as dropped, with a count of 1.
    EXPECT_EQ(eventNames().count("google_drive_connected"), 3) << "three attempts, then it is dropped";
}

TEST_F(TelemetryTest, OptOutDropsTheQueueAndTheBatchInFlightAndEverythingAfter)
{
    // The first batch hangs on the wire while more events queue up.
    server.route("POST", QStringLiteral("/batch"), {FakeResponse::hang(), FakeResponse::json(200, "{}")});
    // Two events fill a batch; the hour's interval keeps the third event waiting in the queue.
    install(config(2, std::chrono::hours(1)));
    TelemetryService::modelLoaded(QStringLiteral("a"));
    TelemetryService::modelLoaded(QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return batches().size() == 1; }));
    // The first batch is still hanging, so this event can only sit in the queue.
    TelemetryService::modelLoaded(QStringLiteral("queued"));
    ASSERT_EQ(TelemetryService::client()->queuedCount(), 1);

    // Opting out must empty the queue at once and refuse every later capture.
    TelemetryService::applyChoice(false);
    EXPECT_FALSE(TelemetryService::isEnabled());
    EXPECT_EQ(TelemetryService::client()->queuedCount(), 0);
    // Both captures made while off are dropped rather than queued.
    TelemetryService::modelLoaded(QStringLiteral("while off"));
    TelemetryService::appLaunched();
    EXPECT_EQ(TelemetryService::client()->queuedCount(), 0);

    // Back on, the very next events go out, and nothing from before does.
    TelemetryService::applyChoice(true);
    // These two events fill a fresh batch, which gets the route's second answer, 200.
    TelemetryService::modelLoaded(QStringLiteral("after"));
    TelemetryService::modelLoaded(QStringLiteral("after 2"));
    ASSERT_TRUE(waitUntil([&] { return batches().size() == 2; }));
    QStringList models;
    for (const QJsonObject& event : events())
        models << event.value("properties").toObject().value("model").toString();
    // The server recorded "a" and "b" from the hung request; "queued", the events sent while off
    // and any retry of the hung batch must be absent.
    EXPECT_EQ(models, QStringList({"a", "b", "after", "after 2"}));
}

TEST_F(TelemetryTest, WithoutAnEndpointNothingIsQueued)
{
    AnalyticsClientConfig noEndpoint = config(1);
    // An empty QUrl leaves the client without an endpoint.
    noEndpoint.endpoint = QUrl();
    install(noEndpoint);
    TelemetryService::appLaunched();
    EXPECT_FALSE(TelemetryService::client()->hasEndpoint());
    EXPECT_EQ(TelemetryService::client()->queuedCount(), 0);

    // A build without one: initialize() builds a client that drops everything.
    qunsetenv("WENDLE_ANALYTICS_URL");
    DefaultsStore defaults(wendle::test::scratchDir() + QStringLiteral("/defaults.sqlite"));
    TelemetryService::initialize(defaults);
    TelemetryService::appLaunched();
    EXPECT_FALSE(TelemetryService::client()->hasEndpoint());
    EXPECT_EQ(TelemetryService::client()->queuedCount(), 0);
    // Neither client without an endpoint sent anything to the fake server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TelemetryTest, InitializeFollowsTheStoredChoice)
{
    // Points initialize() at the fake server for every case.
    qputenv("WENDLE_ANALYTICS_URL", endpoint().toString().toUtf8());
    struct Case {
        const char* name;
        std::function<void(DefaultsStore&)> store;
        bool expectOn;
    };
    // A missing key and a value that is not a Boolean both fall back to on; only an explicit false
    // opts out.
    const Case cases[] = {
        {"missing", [](DefaultsStore&) {}, true},
        {"stored true", [](DefaultsStore& d) { d.setBool("isTelemetryEnabled", true); }, true},
        {"stored false", [](DefaultsStore& d) { d.setBool("isTelemetryEnabled", false); }, false},
        {"not a Boolean", [](DefaultsStore& d) { d.setString("isTelemetryEnabled", "no"); }, true},
    };
    int n = 0;
    int reported = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // n++ gives each case a fresh store file, so no value carries over into the next case.
        DefaultsStore defaults(wendle::test::scratchDir() + QStringLiteral("/defaults-%1.sqlite").arg(n++));
        c.store(defaults);
        TelemetryService::initialize(defaults, std::chrono::milliseconds(10));
        EXPECT_EQ(TelemetryService::isEnabled(), c.expectOn);
        EXPECT_EQ(TelemetryService::client()->isOptedOut(), !c.expectOn);
        const QString installId = defaults.string("analyticsInstallId").value_or(QString());
        // initialize() stores an install id that must parse as a UUID, even in the opted-out case.
        EXPECT_FALSE(QUuid::fromString(installId).isNull());
        TelemetryService::appLaunched();
        TelemetryService::reviewDismissed();  // a marker that always follows
        if (c.expectOn) {
            ++reported;
            // Waits for this case's marker, so the next case cannot start before this launch has
            // been reported.
            ASSERT_TRUE(waitUntil([&] { return eventNames().count("app_review_dismissed") == reported; }));
        }
    }
    // Only the launches with analytics on were reported, each with the
    // client's own opening event first.
    EXPECT_EQ(eventNames().count("application_opened"), 3);
    EXPECT_EQ(eventNames().count("app_launched"), 3);
    EXPECT_EQ(eventNames().count("app_review_dismissed"), 3);
    // 36 is the length of a hyphenated UUID without braces, which is the stored install id used as
    // distinct_id.
    EXPECT_EQ(events().first().value("distinct_id").toString().size(), 36);
}

TEST_F(TelemetryTest, CatalogueValuesAndFallbacks)
{
    install(config(1, std::chrono::milliseconds(5)));
    // 600 characters, which the comment property is expected to cut to 500.
    const QString longComment = QString(600, QLatin1Char('x'));
    const QString home = QDir::homePath();
    struct Case {
        const char* name;
        std::function<void()> send;
        QString event;          // empty: nothing is sent
        QVariantMap expected;   // besides "platform"
    };
    // The cases cover ratings 0 and 6, which send nothing, along with trimming, fallback values
    // such as "unknown" and "none", a missing previous voice, redaction and the version.
    const Case cases[] = {
        {"rating 0", [] { TelemetryService::reviewSubmitted(0, QStringLiteral("x")); }, {}, {}},
        {"rating 6", [] { TelemetryService::reviewSubmitted(6, std::nullopt); }, {}, {}},
        {"rating 3, empty comment", [] { TelemetryService::reviewSubmitted(3, QString()); },
         "app_review_submitted", {{"rating", "3"}}},
        {"long comment cut", [&] { TelemetryService::reviewSubmitted(5, longComment); },
         "app_review_submitted", {{"rating", "5"}, {"comment", QString(500, QLatin1Char('x'))}}},
        {"formatting fallbacks", [] { TelemetryService::formattingInvoked("live", std::nullopt, std::nullopt, 12); },
         "formatting_invoked", {{"kind", "live"}, {"language", "unknown"}, {"provider_id", "none"}, {"input_len", 12}}},
        {"no previous voice", [] { TelemetryService::ttsVoiceChanged(std::nullopt, "v2", "groq"); },
         "tts_voice_changed", {{"from_voice", ""}, {"from_provider", ""}, {"to_voice", "v2"}, {"to_provider", "groq"}}},
        {"thumbs down", [] { TelemetryService::meetingSummaryFeedback("m1", false, "openai", "gpt"); },
         "meeting_summary_feedback",
         {{"meeting_id", "m1"}, {"rating", "thumbs_down"}, {"summarization_provider", "openai"},
          {"summarization_model", "gpt"}}},
        {"unknown meeting model", [] { TelemetryService::meetingTranscriptionCompleted("m2", 1.5, 3, 1, std::nullopt, "en"); },
         "meeting_transcription_completed",
         {{"meeting_id", "m2"}, {"duration_seconds", 1.5}, {"word_count", 3}, {"chunk_count", 1}, {"model", "unknown"},
          {"language", "en"}}},
        {"error text redacted and cut",
         [&] {
             // The home folder is expected to become "~", the address to become <email> and the
             // sk- word to become <token>, and the whole text is then cut to 200 characters.
             TelemetryService::meetingTranscriptionFailed(
                 "m3", home + "/Music/a.wav unreadable for ann@example.com, key sk-abcdefghijklmnop " + QString(300, 'z'),
                 "transcribe");
         },
         "meeting_transcription_failed",
         {{"meeting_id", "m3"},
          {"error", ("~/Music/a.wav unreadable for <email>, key <token> " + QString(300, 'z')).left(200)},
          {"stage", "transcribe"}}},
        {"update staged", [] { TelemetryService::updateStaged("2.1"); }, "update_staged", {{"version", "2.1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = events().size();
        c.send();
        TelemetryService::reviewDismissed();  // the marker after each case
        // Waits for the marker alone when nothing is expected, otherwise for the event plus the
        // marker.
        ASSERT_TRUE(waitUntil([&] { return events().size() >= before + (c.event.isEmpty() ? 1 : 2); }));
        // Only the events sent since this case began are looked at.
        const QList<QJsonObject> sent = events().mid(before);
        if (c.event.isEmpty()) {
            // The marker comes first, which proves the rejected call sent nothing.
            EXPECT_EQ(sent.first().value("event").toString(), "app_review_dismissed");
            continue;
        }
        EXPECT_EQ(sent.first().value("event").toString(), c.event);
        QVariantMap expected = c.expected;
        expected.insert("platform", "linux");
        // The whole object is compared, so an extra key fails; rating is expected as the string
        // "3", while input_len stays a number.
        EXPECT_EQ(QJsonObject::fromVariantMap(expected), sent.first().value("properties").toObject());
    }
}

TEST_F(TelemetryTest, TheUsageSettingOfTheCentralStateOpensAndClosesTheGate)
{
    install(config(1, std::chrono::milliseconds(5)));
    DefaultsStore defaults(wendle::test::scratchDir() + QStringLiteral("/state.sqlite"));
    // Stored false, so AppState has to close the gate when it is built.
    defaults.setBool("isTelemetryEnabled", false);
    AppState::Options options;
    options.store = &defaults;
    // AppState applies the telemetry choice through this hook, both on creation and on every
    // setter call.
    options.services.applyTelemetryChoice = &TelemetryService::applyChoice;
    AppState state(std::move(options));
    EXPECT_FALSE(TelemetryService::isEnabled()) << "applied when the state is created";
    // Dropped, since the gate is closed.
    TelemetryService::modelLoaded("while off");

    state.setIsTelemetryEnabled(true);
    TelemetryService::modelLoaded("on");
    ASSERT_TRUE(waitForEvent("model_loaded"));
    state.setIsTelemetryEnabled(false);
    TelemetryService::modelLoaded("off again");
    state.setIsTelemetryEnabled(true);
    // reviewDismissed has no model property, which gives the trailing "" below.
    TelemetryService::reviewDismissed();
    ASSERT_TRUE(waitForEvent("app_review_dismissed"));
    QStringList models;
    for (const QJsonObject& event : events())
        models << event.value("properties").toObject().value("model").toString();
    // "while off" and "off again" are absent because each was captured while the gate was closed.
    EXPECT_EQ(models, QStringList({"on", ""}));
}

}  // namespace

// The template strip and its output against fake OpenAI-shaped and Ollama
// servers on 127.0.0.1: what is sent, what is stored, and how each failure
// shows on the page.

#include "NotesPageFixture.h"

#include "CloudTestSupport.h"
#include "views/UserFacingErrorPresenter.h"
#include "notes/NoteTemplateService.h"

#include <QJsonArray>

using namespace wendle::test;

namespace {

// Route path for the OpenAI-shaped cases.
const QString chatPath = QStringLiteral("/v1/chat/completions");

// A minimal OpenAI-shaped reply: a single choice whose message content is the given text.
QByteArray chatAnswer(const QString& content)
{
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", content}}}}}}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject bodyOf(const RecordedRequest& request)
{
    // A body that is not a JSON object gives an empty object.
    return QJsonDocument::fromJson(request.body).object();
}

// Finds the template entry whose "id" matches. An unknown id gives an empty map, so its "running"
// and "enabled" values read as false.
QVariantMap pill(const NotesPageModel& page, const QString& id)
{
    for (const QVariant& entry : page.templates()) {
        if (entry.toMap().value("id").toString() == id)
            return entry.toMap();
    }
    return {};
}

}  // namespace

// All endpoints point at one fake server, and OpenAI with model "gpt-test" is chosen with a key
// present.
class NotesTemplates : public NotesPageFixture {
protected:
    void SetUp() override
    {
        NotesPageFixture::SetUp();
        // Endpoints and key are set before start() rebuilds the page. Provider and model are set
        // after it, on the new AppState.
        llm.endpoints = LLMEndpoints::allAt(server.baseUrl());
        keys.insert(LLMProvider::openai, QStringLiteral("sk-test"));
        start();
        state->setSummarizationProvider(QStringLiteral("openai"));
        state->setSummarizationModel(QStringLiteral("gpt-test"));
    }

    // Taps a pill and waits for its run to end.
    void run(const QString& templateId)
    {
        page->tapTemplate(templateId);
        ASSERT_TRUE(waitUntil([&] { return !page->isTransforming(); }));
    }

    FakeHttpServer server;
};

TEST_F(NotesTemplates, EachTemplateSendsItsPromptAndTheUntouchedNoteAndKeepsOneResult)
{
    // Each answer is numbered by the request count, so the Nth request gets "Result N". The
    // surrounding newlines and spaces must be trimmed from the shown and stored text.
    server.setFallback([this](const RecordedRequest&) {
        return FakeResponse::json(200, chatAnswer(QStringLiteral("\n  Result %1\nline two  \n").arg(server.requests().size())));
    });
    // The request must carry this body exactly as typed, whitespace included, even though results
    // are trimmed.
    const QString body = QStringLiteral("\n\n  meet Ana at 5pm, bring the slides  \n\n");
    const QUuid id = typedNote(body, QStringLiteral("Slides"));

    int expectedRequests = 0;
    for (const NoteTemplate t : NoteTemplates::all()) {
        const QString raw = NoteTemplates::rawValue(t);
        SCOPED_TRACE(raw.toStdString());
        page->tapTemplate(raw);
        EXPECT_TRUE(page->isTransforming());
        EXPECT_TRUE(pill(*page, raw).value("running").toBool());
        EXPECT_EQ(page->outputKind(), QStringLiteral("hint"));
        // If this tap were not ignored, the request count below would be one higher than
        // expectedRequests.
        page->tapTemplate(NoteTemplates::rawValue(NoteTemplate::reply));  // ignored while running
        ASSERT_TRUE(waitUntil([&] { return !page->isTransforming(); }));
        ++expectedRequests;
        ASSERT_EQ(server.requests().size(), expectedRequests);
        const QJsonArray messages = bodyOf(server.requests().last()).value("messages").toArray();
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0].toObject().value("role").toString(), QStringLiteral("system"));
        EXPECT_EQ(messages[0].toObject().value("content").toString().toUtf8(), NoteTemplates::systemPrompt(t).toUtf8());
        EXPECT_EQ(messages[1].toObject().value("content").toString(), body);
        EXPECT_EQ(bodyOf(server.requests().last()).value("model").toString(), QStringLiteral("gpt-test"));

        EXPECT_EQ(page->outputKind(), QStringLiteral("result"));
        EXPECT_EQ(page->resultEmoji(), NoteTemplates::emoji(t));
        EXPECT_EQ(page->resultLabel(), NoteTemplates::label(t));
        EXPECT_EQ(page->resultAge(), QStringLiteral("now"));
        EXPECT_EQ(page->resultText(), QStringLiteral("Result %1\nline two").arg(expectedRequests));
        // Every stored result moves the note to the top of the list.
        EXPECT_EQ(state->notes().first().id, id) << "the note moves to the top";
    }
    QStringList order;
    for (const NoteTransformation& r : state->notes().first().transformations)
        order.append(r.templateId);
    // There is one result per template: eight templates give eight results, appended in run order.
    EXPECT_EQ(order.size(), 8);
    EXPECT_EQ(order.first(), QStringLiteral("professionalEmail"));

    // A pill with a result shows it and sends nothing; Regenerate replaces it.
    page->tapTemplate(QStringLiteral("professionalEmail"));
    EXPECT_EQ(page->resultText(), QStringLiteral("Result 1\nline two"));
    EXPECT_EQ(server.requests().size(), 8);
    // This is request 9, so the new text is "Result 9". The replaced result moves to the end and
    // the count stays at 8.
    page->regenerate();
    ASSERT_TRUE(waitUntil([&] { return !page->isTransforming(); }));
    const QList<NoteTransformation> results = state->notes().first().transformations;
    ASSERT_EQ(results.size(), 8);
    EXPECT_EQ(results.last().templateId, QStringLiteral("professionalEmail"));
    EXPECT_EQ(results.last().generatedText, QStringLiteral("Result 9\nline two"));
    EXPECT_EQ(results.last().model, QStringLiteral("gpt-test"));
    page->copyResult();
    EXPECT_EQ(copied, QStringList{QStringLiteral("Result 9\nline two")});

    // Saves are debounced, so the test waits for all eight results to reach the file before
    // rebuilding reads it back.
    ASSERT_TRUE(waitUntil([&] { return storedNote(id).value("transformations").toArray().size() == 8; }));
    start();
    EXPECT_EQ(state->notes().first().transformations, results) << "results survive a restart";
}

TEST_F(NotesTemplates, OllamaGetsTheFramedPromptAfterItsModelCheck)
{
    // An installed model without a tag is the ":latest" one asked for.
    server.route("GET", QStringLiteral("/api/tags"), {FakeResponse::json(200, R"({"models":[{"name":"llama3"}]})")});
    // The three pieces join to " Dear team \n", which is trimmed to "Dear team". The second write
    // holds two lines, so parsing must go by line rather than by write.
    server.route("POST", QStringLiteral("/api/generate"),
                 {FakeResponse::streamed(200, {"{\"response\":\" Dear\",\"done\":false}\n",
                                               "{\"response\":\" team \",\"done\":false}\n{\"response\":\"\\n\",\"done\":true}\n"})});
    state->setSummarizationProvider(QStringLiteral("ollama"));
    state->setSummarizationModel(QStringLiteral("llama3:latest"));
    state->setOllamaHost(server.baseUrl().toString());
    // With no keys at all, Ollama must still count as usable.
    keys.clear();
    typedNote(QStringLiteral("\nsend the deck\n"));
    EXPECT_TRUE(page->providerUsable()) << "Ollama needs no key";
    run(QStringLiteral("professionalEmail"));

    // The model check comes first, then the generate call.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].path, QStringLiteral("/api/tags"));
    const QString prompt = bodyOf(server.requests()[1]).value("prompt").toString();
    // The prompt is the system prompt and then the note between markers. The note keeps its own
    // leading and trailing newline, so a blank line sits on each side of it.
    EXPECT_EQ(prompt, NoteTemplates::systemPrompt(NoteTemplate::professionalEmail)
                          + QStringLiteral("\n\n---BEGIN USER NOTE---\n\nsend the deck\n\n---END USER NOTE---"));
    EXPECT_FALSE(bodyOf(server.requests()[1]).contains("format")) << "free text, not JSON";
    EXPECT_EQ(page->resultText(), QStringLiteral("Dear team"));
}

TEST_F(NotesTemplates, EveryFailureShowsOnThePage)
{
    // A refusal has null content and a "refusal" field. A cut-off answer has an empty message and
    // finish_reason "length".
    const QString refused = QStringLiteral(R"({"choices":[{"message":{"content":null,"refusal":"no"}}]})");
    const QString cutOff = QStringLiteral(R"({"choices":[{"message":{},"finish_reason":"length"}]})");
    // Each case expects either a banner or a plain errorText; outputKind must be "banner" in the
    // first case and "error" in the second.
    struct Case {
        const char* what;
        QString provider;
        QString noteText;
        std::function<void(FakeHttpServer&)> script;
        QString host;  // Ollama's; the fake when empty
        std::optional<UserFacingError> banner;
        QString errorText;
        int requests;
    };
    // Used as the Ollama host in the server-down case, so the fake receives no request.
    const QString down = refusingBaseUrl().toString();
    const Case cases[] = {
        {"refusal", "openai", "text", [&](FakeHttpServer& s) { s.route("POST", chatPath, {FakeResponse::json(200, refused.toUtf8())}); },
         {}, UserFacingError::llmRefused(QStringLiteral("transform"), std::nullopt), {}, 1},
        {"cut off", "openai", "text", [&](FakeHttpServer& s) { s.route("POST", chatPath, {FakeResponse::json(200, cutOff.toUtf8())}); },
         {}, UserFacingError::llmOutputTruncated(QStringLiteral("transform")), {}, 1},
        {"empty answer", "openai", "text",
         [&](FakeHttpServer& s) { s.route("POST", chatPath, {FakeResponse::json(200, chatAnswer(QStringLiteral(" \n ")))}); },
         {}, std::nullopt, QStringLiteral("Transform failed: LLM returned empty response"), 1},
        {"server trouble may pass", "openai", "text",
         [&](FakeHttpServer& s) { s.route("POST", chatPath, {FakeResponse::json(503, "{}")}); }, {},
         UserFacingError::stalled(TransientReason::serverError, QStringLiteral("transform")), {}, 1},
        {"blank note", "openai", " \n\t ", [](FakeHttpServer&) {}, {}, std::nullopt,
         QStringLiteral("Note is empty. Add some text before transforming."), 0},
        {"Ollama server down", "ollama", "text", [](FakeHttpServer&) {}, down, UserFacingError::ollamaNotRunning(down), {}, 0},
        {"Ollama model missing", "ollama", "text",
         [](FakeHttpServer& s) { s.route("GET", QStringLiteral("/api/tags"), {FakeResponse::json(200, R"({"models":[{"name":"llama3"}]})")}); },
         {}, UserFacingError::ollamaModelMissing(QStringLiteral("gpt-test")), {}, 1},
        // A server that lists no models is asked anyway; its own answer decides.
        {"Ollama lists no models", "ollama", "text",
         [](FakeHttpServer& s) {
             s.route("GET", QStringLiteral("/api/tags"), {FakeResponse::json(200, R"({"models":[]})")});
             // A 404 whose error names the model is shown as the model-missing banner, the same as
             // when the list lacks it.
             s.route("POST", QStringLiteral("/api/generate"), {FakeResponse::json(404, R"({"error":"model 'gpt-test' not found, try pulling it first"})")});
         },
         {}, UserFacingError::ollamaModelMissing(QStringLiteral("gpt-test")), {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fake per case keeps request counts and routes from carrying over. start() then
        // rebuilds the page against its address.
        FakeHttpServer fake;
        c.script(fake);
        llm.endpoints = LLMEndpoints::allAt(fake.baseUrl());
        start();
        state->setSummarizationProvider(c.provider);
        state->setSummarizationModel(QStringLiteral("gpt-test"));
        // An empty host means Ollama is reached on the fake.
        state->setOllamaHost(c.host.isEmpty() ? fake.baseUrl().toString() : c.host);
        typedNote(c.noteText);
        // Every case runs the same template. The blank-note case stops before any request, and the
        // whitespace-only answer is trimmed to empty.
        run(QStringLiteral("bulletSummary"));
        EXPECT_EQ(fake.requests().size(), c.requests);
        EXPECT_EQ(page->presenter().error(), c.banner);
        EXPECT_EQ(page->transformError(), c.errorText);
        EXPECT_EQ(page->outputKind(), c.banner ? QStringLiteral("banner") : QStringLiteral("error"));
        // notes().first() is the note just typed, since the newest note sits at the top.
        EXPECT_TRUE(state->notes().first().transformations.isEmpty()) << "a failure stores nothing";
    }
}

TEST_F(NotesTemplates, WithoutAKeyThePillsAreDimmedAndNothingIsSent)
{
    keys.clear();
    start();
    // Taken as OpenAI with no OpenAI key, so the provider is not usable.
    state->setSummarizationProvider(QStringLiteral("no-such-provider"));  // taken as OpenAI
    typedNote(QStringLiteral("text"));
    EXPECT_FALSE(page->providerUsable());
    for (const QVariant& entry : page->templates())
        EXPECT_FALSE(entry.toMap().value("enabled").toBool());
    // A tap on a dimmed pill starts nothing.
    page->tapTemplate(QStringLiteral("reply"));
    EXPECT_FALSE(page->isTransforming());
    // Key lookups are live, so the page sees this key without a start().
    keys.insert(LLMProvider::openai, QStringLiteral("sk-late"));
    EXPECT_TRUE(page->providerUsable()) << "a stored key shows on the next look";
    EXPECT_TRUE(pill(*page, QStringLiteral("reply")).value("enabled").toBool());

    // The service itself refuses a cloud call without a key before any request.
    const auto outcome = wendle::test::run(NoteTemplateService::transform(
        QStringLiteral("hi"), NoteTemplate::reply, LLMProvider::anthropic, QStringLiteral("m"), std::nullopt,
        std::nullopt, llm));
    const auto error = outcome.errorAs<LLMError>();
    ASSERT_TRUE(error && error->isUserActionable());
    EXPECT_EQ(*error->userFacingError(), UserFacingError::missingAPIKey(LLMProvider::anthropic));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(NotesTemplates, ARunThatEndsAfterAnotherNoteOpenedStoresItsResultButLeavesThePageAlone)
{
    // A short timeout makes the hanging second answer end as a timeout stall.
    llm.requestTimeout = std::chrono::milliseconds(800);
    start();
    // Responses are handed out in arrival order: A's request gets "For A" and B's request hangs.
    server.route("POST", chatPath, {FakeResponse::json(200, chatAnswer(QStringLiteral("For A"))), FakeResponse::hang()});
    const QUuid a = typedNote(QStringLiteral("note a"), QStringLiteral("A"));
    page->tapTemplate(QStringLiteral("todoList"));
    // The answers go out in the order the requests arrive, and each run
    // reads its key first: B's run must not overtake A's.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    const QUuid b = typedNote(QStringLiteral("note b"), QStringLiteral("B"));
    // A's run is still going, but the newly opened note shows as idle.
    EXPECT_FALSE(page->isTransforming()) << "opening another note shows it idle";
    page->tapTemplate(QStringLiteral("reply"));
    ASSERT_TRUE(page->isTransforming());

    // A note that is not found gives a default entry with no transformations.
    auto noteById = [&](const QUuid& id) {
        for (const NoteEntry& n : state->notes())
            if (n.id == id)
                return n;
        return NoteEntry{};
    };
    // A's result is stored on A even though B is now the active note.
    ASSERT_TRUE(waitUntil([&] { return !noteById(a).transformations.isEmpty(); }));
    EXPECT_EQ(noteById(a).transformations.first().generatedText, QStringLiteral("For A"));
    EXPECT_EQ(activeId(), b);
    EXPECT_TRUE(page->isTransforming()) << "the older run does not end the newer one's progress";
    EXPECT_EQ(page->selectedTemplateId(), QStringLiteral("reply"));
    EXPECT_EQ(page->outputKind(), QStringLiteral("hint"));

    ASSERT_TRUE(waitUntil([&] { return !page->isTransforming(); }));
    // B's request hangs until the timeout, which is shown as a stalled banner.
    EXPECT_EQ(page->presenter().error(), UserFacingError::stalled(TransientReason::timeout, QStringLiteral("transform")));
    EXPECT_TRUE(noteById(b).transformations.isEmpty());
}

TEST_F(NotesTemplates, DeletingTheNoteDuringARunStoresNothingAndShowsNoError)
{
    server.route("POST", chatPath, {FakeResponse::json(200, chatAnswer(QStringLiteral("Too late")))});
    const QUuid id = typedNote(QStringLiteral("short-lived"));
    page->tapTemplate(QStringLiteral("socialPost"));
    ASSERT_TRUE(page->isTransforming());
    // Deleting takes a request and then a confirmation.
    page->requestDeleteActive();
    page->confirmDelete();
    ASSERT_TRUE(waitUntil([&] { return !page->isTransforming(); }));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(state->notes().isEmpty());
    // A result that arrives after the delete must not write the file back.
    EXPECT_FALSE(QFile::exists(noteFile(id))) << "the result does not bring the note back";
    EXPECT_EQ(page->outputKind(), QStringLiteral("hint"));
    EXPECT_FALSE(page->presenter().hasError());
}

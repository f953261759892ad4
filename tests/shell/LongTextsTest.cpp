// Records with long texts in the smallest window a user is likely to resize
// to (800x600, which leaves the pages 580 wide beside the sidebar): every
// text keeps to the room it is given, wrapped or elided, and a long title
// field shows the title's start.
#include "LookAudit.h"
#include "models/records/ModelSetupState.h"
#include "models/ui/ModelSetupBannerViewModel.h"
#include "tts/ui/AudioStudioViewModel.h"
#include "tts/ui/SpeechSettingsLink.h"
#include "tts/ui/TTSVoicePickerViewModel.h"
#include "ShownViewFixture.h"

#include <QFontMetricsF>

namespace {

// Shared by the note and meeting tests; it has to stay longer than one line of a 580-wide page, or
// the elision and in-window checks below pass without ever being tested.
const QString kLongTitle = QStringLiteral(
    "Quarterly planning notes for the spring campaign and the budget review, with the numbers from every region "
    "and the open questions about hiring, travel and the partner launch in the autumn");

using LongTexts = ShownViewFixture;

// The start is checked after each of two resizes, not only at first show, so a field that begins
// at its start but scrolls away once it is laid out again still fails.
TEST_F(LongTexts, ALongNoteTitleShowsItsStartAfterTheWindowIsResized)
{
    // A fresh id, so selectNote below picks out this note and no other note already in appState.
    NoteEntry note{QUuid::createUuid(), kLongTitle, QStringLiteral("milk and eggs"), QDateTime::currentDateTime(),
                   QDateTime::currentDateTime(), 12.0, QStringLiteral("en"), {}};
    appState->addNote(note);
    // 580x560 is the room a page gets beside the sidebar in an 800x600 window.
    const auto view = show(QStringLiteral("NotesPage.qml"), {580, 560});
    ASSERT_TRUE(view);
    auto* model = view->property("model").value<QObject*>();
    ASSERT_TRUE(model);
    // invokeMethod goes by the slot's name and its return value is not checked, so a renamed or
    // retyped selectNote only shows up as the field lookup or the text check failing below.
    QMetaObject::invokeMethod(model, "selectNote", Q_ARG(QString, note.id.toString()));
    settle();
    // The field is found by its placeholder, so a change to that placeholder text breaks this
    // lookup before any layout is checked.
    QQuickItem* field = itemWith(*view, "placeholderText", QStringLiteral("Note title"));
    ASSERT_TRUE(field);
    // The field must hold the whole title; the checks below are only about what part of it is in
    // view.
    ASSERT_EQ(field->property("text").toString(), kLongTitle);

    // The user widens the window, and narrows it again.
    for (const QSize size : {QSize(840, 600), QSize(580, 560)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        // The window and the view's root item are each given the new size, so the page is laid out
        // at that width whether or not the root would follow the window by itself.
        qobject_cast<QQuickItem*>(view.get())->setSize(QSizeF(size));
        settle();
        // Where the title's first character is drawn: at the start of the
        // field's text area, not scrolled out of view to the left.
        QRectF start;
        // positionToRectangle(0) gives the cursor rectangle before the first character, in the
        // field's own coordinates. If the field had scrolled to show the title's end, x would be
        // negative by the hidden width; for example, -700 prints "scrolled 700 px".
        QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, start), Q_ARG(int, 0));
        EXPECT_NEAR(start.x(), 0, 1) << "the title's start is scrolled " << -start.x() << " px out of the field";
        // And it ends in an ellipsis, not cut mid-letter at the field's edge.
        const QStringList cut = auditLook(window, *view).filter(QStringLiteral("mid-letter"));
        // Only auditLook's "cut mid-letter" findings count here, which it reports for an unfocused
        // text input drawn wider than itself; other findings do not fail this test.
        EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
    }
}

// Every template a note can be turned into is in view, none scrolled out
// past the window's edge, and the note's own text still has room for a few
// lines beside the templates and their output.
TEST_F(LongTexts, EveryNoteTemplateIsInViewInTheSmallWindowBesideTheNote)
{
    const auto view = show(QStringLiteral("NotesPage.qml"), {580, 560});
    ASSERT_TRUE(view);
    auto* model = view->property("model").value<QObject*>();
    ASSERT_TRUE(model);
    // Relies on the fixture having put at least one note in appState; first() on an empty list is
    // not allowed.
    QMetaObject::invokeMethod(model, "selectNote", Q_ARG(QString, appState->notes().first().id.toString()));
    settle();
    const QVariantList templates = model->property("templates").toList();
    // Keeps the loop below from passing on an empty or short list.
    ASSERT_GE(templates.size(), 5);
    for (const QVariant& entry : templates) {
        const QString label = entry.toMap().value(QStringLiteral("label")).toString();
        SCOPED_TRACE(label.toStdString());
        QQuickItem* pill = itemWith(*view, "text", label);
        ASSERT_TRUE(pill);
        const QRectF area = pill->mapRectToScene(QRectF(0, 0, pill->width(), pill->height()));
        // No tolerance here, unlike the other edge checks: a pill whose scene rectangle ends even
        // slightly past 580 counts as out of view.
        EXPECT_LE(area.right(), 580) << "the template lies out of view at x " << area.x();
    }

    QQuickItem* editor = nullptr;
    // The last visible text area in tree order wins, so this assumes the note's editor is the last
    // one laid out.
    for (QQuickItem* item : itemsUnder(qobject_cast<QQuickItem*>(view.get())))
        if (item->isVisible() && item->inherits("QQuickTextArea"))
            editor = item;
    ASSERT_TRUE(editor);
    // The editor grows with its text, so its own height says nothing about the room; the nearest
    // ScrollView above it is what the user sees. With a line spacing of 20, that view must be at
    // least 80 tall.
    QQuickItem* scroller = editor->parentItem();
    while (scroller && !scroller->inherits("QQuickScrollView"))
        scroller = scroller->parentItem();
    ASSERT_TRUE(scroller);
    const qreal line = QFontMetricsF(editor->property("font").value<QFont>()).lineSpacing();
    EXPECT_GE(scroller->height(), 4 * line) << "the editor shows " << scroller->height() / line << " lines";
    const QStringList findings = auditLook(window, *view);
    EXPECT_TRUE(findings.isEmpty()) << findings.join('\n').toStdString();
}

// The job list beside the detail leaves the detail room for a title of a
// few words in the small window as in the default one.
TEST_F(LongTexts, ATranscriptionsTitleIsShownWholeAtBothWindowSizes)
{
    const QString title = QStringLiteral("How calm software gets out of the way of the people who use it");
    FileTranscriptionEntry entry = completedTranscription();
    entry.source.value = MediaSource::Url{QStringLiteral("https://media.test/calm"), title, std::nullopt};
    appState->setFileTranscriptions({entry});
    // Unlike the notes test, each size gets a freshly shown page instead of a resized one.
    for (const QSize size : {QSize(580, 560), QSize(840, 600)}) {
        SCOPED_TRACE(size.width());
        const auto view = show(QStringLiteral("TranscriptionsPage.qml"), size);
        ASSERT_TRUE(view);
        auto* model = view->property("model").value<QObject*>();
        ASSERT_TRUE(model);
        QMetaObject::invokeMethod(model, "select", Q_ARG(QString, entry.id.toString()));
        settle();
        // The detail's heading (the largest text of that name), not the
        // list's row.
        QQuickItem* heading = nullptr;
        // The list row and the detail heading show the same title, so the visible item with the
        // largest point size is taken as the heading; because the comparison is strict, a tie
        // keeps the first one found.
        const auto fontSize = [](const QQuickItem* item) { return item->property("font").value<QFont>().pointSizeF(); };
        for (QQuickItem* item : itemsUnder(qobject_cast<QQuickItem*>(view.get())))
            if (item->isVisible() && item->property("text") == title && (!heading || fontSize(item) > fontSize(heading)))
                heading = item;
        ASSERT_TRUE(heading) << "the detail does not show the title";
        // truncated is set when the text is elided, so a heading that wraps whole passes and one
        // that ends in an ellipsis fails.
        EXPECT_FALSE(heading->property("truncated").toBool())
            << "the title is cut short in a detail column " << heading->width() << " wide";
        const QStringList findings = auditLook(window, *view);
        EXPECT_TRUE(findings.isEmpty()) << findings.join('\n').toStdString();
    }
}

TEST_F(LongTexts, ALongDictionaryEntryWrapsInsideItsRow)
{
    PersonalDictionary words;
    words.entries.append(PersonalDictionaryEntry::create(
        QStringLiteral("Kubernetes-operator-lifecycle-management-framework"),
        QStringList{QStringLiteral("cube and eighties operator"), QStringLiteral("kubernetes operator life cycle"),
                    QStringLiteral("coo burn at ease operator lifecycle management"),
                    QStringLiteral("operator lifecycle manager framework")}));
    // Both lambdas capture words by reference, so the view model reads and changes this local;
    // words is declared first and so outlives the view model.
    PersonalDictionaryViewModel entries(PersonalDictionarySource{
        [&words] { return words; },
        [&words](const std::function<void(PersonalDictionary&)>& change) { change(words); },
    });
    const auto view = show(QStringLiteral("PersonalDictionaryView.qml"), {516, 400},
                           {{"viewModel", QVariant::fromValue(static_cast<QObject*>(&entries))}});
    ASSERT_TRUE(view);
    const QStringList findings = auditLook(window, *view);
    EXPECT_TRUE(findings.isEmpty()) << findings.join('\n').toStdString();

    // Each text lies in its row, the row's buttons beside it.
    QQuickItem* edit = itemWith(*view, "objectName", QStringLiteral("editButton"));
    ASSERT_TRUE(edit);
    // The row is taken as the edit button's grandparent, so a change in how the delegate nests its
    // buttons makes this pick a different item.
    QQuickItem* row = edit->parentItem()->parentItem();
    const QRectF rowArea = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    const QRectF editArea = edit->mapRectToScene(QRectF(0, 0, edit->width(), edit->height()));
    EXPECT_GE(edit->width(), 20) << "the edit button was squeezed";
    int texts = 0;
    for (QQuickItem* item : itemsUnder(row)) {
        if (!item->inherits("QQuickLabel") || !item->isVisible())
            continue;
        ++texts;
        // contentWidth and contentHeight are the extent of the drawn text, not the label's box, so
        // a label whose box fits but whose text spills over is still caught.
        const QRectF drawn = item->mapRectToScene(
            QRectF(0, 0, item->property("contentWidth").toReal(), item->property("contentHeight").toReal()));
        SCOPED_TRACE(item->property("text").toString().toStdString());
        EXPECT_LE(drawn.right(), editArea.left() + 1) << "the text runs under the row's buttons";
        EXPECT_LE(drawn.bottom(), rowArea.bottom() + 1) << "the text runs below its row";
    }
    // Exactly two visible labels in the row; a change in how the word and its spoken forms are
    // shown changes this count.
    EXPECT_EQ(texts, 2);
}

const QString kLongVoiceName = QStringLiteral(
    "English (Great Britain, Received Pronunciation, read slowly for long documents and audiobooks)");

// The voice picker of `view` once it shows the long voice, elided with its
// chevron still in view inside `room` (the card or the window).
void expectElidedWithItsChevron(QQuickItem* picker, const QRectF& room)
{
    // An ASSERT in a void helper only returns from the helper; the calling test carries on and
    // still runs its remaining checks.
    ASSERT_TRUE(picker);
    const QRectF pickerArea = picker->mapRectToScene(QRectF(0, 0, picker->width(), picker->height()));
    EXPECT_LE(pickerArea.right(), room.right() + 1) << "the picker runs out of its room";
    bool elided = false;
    QQuickItem* chevron = nullptr;
    // findChildren goes through QObject children rather than the visual child list. Any truncated
    // Text child counts as elided, and the last child whose icon name matches is taken as the
    // chevron.
    for (QQuickItem* item : picker->findChildren<QQuickItem*>()) {
        elided = elided || (item->inherits("QQuickText") && item->property("truncated").toBool());
        if (item->property("name").toString() == QLatin1String("chevron.down"))
            chevron = item;
    }
    EXPECT_TRUE(elided) << "the voice name is cut without an ellipsis";
    ASSERT_TRUE(chevron && chevron->isVisible()) << "the picker shows no chevron, so it no longer reads as a menu";
    const QRectF chevronArea = chevron->mapRectToScene(QRectF(0, 0, chevron->width(), chevron->height()));
    // The chevron has to lie inside both the picker and the room, so a picker that fits but pushes
    // its chevron past its own edge still fails.
    EXPECT_TRUE(pickerArea.contains(chevronArea) && room.contains(chevronArea))
        << "the chevron is drawn at " << chevronArea.x() << ", outside the picker or its room";
}

// The settings card in the small window and in the default one.
TEST_F(LongTexts, ALongVoiceNameIsElidedBesideThePreviewButton)
{
    auto voices = std::make_shared<ScriptedProvider>(TTSProviderID::system, QByteArray(), TTSAudioFormat::wav);
    voices->listedVoices = {TTSVoice{QStringLiteral("en-long"), TTSProviderID::system, kLongVoiceName,
                                     QStringLiteral("en-GB"), TTSVoice::QualityTier::standard}};
    speechRegistry.setProvider(TTSProviderID::system, voices);
    // The stored default matches the one scripted voice's id, so the card has to show the long
    // name.
    store->setString("tts.defaultVoiceID", QStringLiteral("en-long"));

    for (const QSize size : {QSize(516, 400), QSize(640, 400)}) {
        SCOPED_TRACE(size.width());
        const auto view = show(QStringLiteral("VoiceSettingsCard.qml"), size);
        ASSERT_TRUE(view);
        // The result of this wait is not checked; the ASSERT just below gives the verdict. Only
        // the name's first 20 characters are compared, since that is all a shortened face text is
        // sure to keep.
        wendle::test::waitUntil([&] {
            QQuickItem* picker = itemWith(*view, "objectName", QStringLiteral("voicePicker"));
            return picker && picker->property("text").toString().startsWith(kLongVoiceName.left(20));
        });
        QQuickItem* picker = itemWith(*view, "objectName", QStringLiteral("voicePicker"));
        ASSERT_TRUE(picker);
        ASSERT_TRUE(picker->property("text").toString().startsWith(kLongVoiceName.left(20)))
            << "the stored voice was not shown";
        settle();
        const QStringList findings = auditLook(window, *view);
        EXPECT_TRUE(findings.isEmpty()) << findings.join('\n').toStdString();
        expectElidedWithItsChevron(picker, QRectF(QPointF(0, 0), QSizeF(size)));
    }
}

// Audio Studio beside the sidebar of the small window: the long name gives
// way, and speed and format stay in reach.
TEST_F(LongTexts, ALongVoiceNameLeavesAudioStudiosControlsInTheWindow)
{
    auto voices = std::make_shared<ScriptedProvider>(TTSProviderID::system, QByteArray(), TTSAudioFormat::wav);
    voices->listedVoices = {TTSVoice{QStringLiteral("en-long"), TTSProviderID::system, kLongVoiceName,
                                     QStringLiteral("en-GB"), TTSVoice::QualityTier::standard}};
    speechRegistry.setProvider(TTSProviderID::system, voices);
    store->setString("tts.defaultVoiceID", QStringLiteral("en-long"));
    // The studio holds the picker by pointer; picker is declared first, so it is destroyed after
    // the studio.
    TTSVoicePickerViewModel picker(speechCatalog, &speechTelemetry, SpeechSettingsLink(appState.get()));
    AudioStudioViewModel studio(TTSSettingsTarget{store.get(), speechController.get(), &speechCache, &speechCatalog,
                                                  &speechRegistry, &speechTelemetry},
                                &picker);
    studio.setText(QStringLiteral("A few words to read."));

    const QSize size(580, 560);
    const auto view = show(QStringLiteral("AudioStudioPage.qml"), size,
                           {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&studio)}});
    ASSERT_TRUE(view);
    // The model's face text holds the whole name; shortening it is left to the drawn text.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return picker.faceText() == kLongVoiceName; }))
        << "the stored voice was not chosen: " << picker.faceText().toStdString();
    settle();

    const QRectF windowArea(QPointF(0, 0), QSizeF(size));
    for (QQuickItem* item : itemsUnder(qobject_cast<QQuickItem*>(view.get()))) {
        // Only controls and text areas are checked here; plain texts reaching past the window are
        // left to auditLook.
        const bool control = item->inherits("QQuickControl") || item->inherits("QQuickTextArea");
        if (!control || !item->isVisible())
            continue;
        const QRectF area = sceneRect(item);
        EXPECT_LE(area.right(), windowArea.right() + 1)
            << item->metaObject()->className() << " " << item->property("text").toString().left(30).toStdString()
            << " ends at x " << area.right() << ", past the window";
    }
    // SPEED and FORMAT, each whole in the window.
    int choosers = 0;
    for (QQuickItem* item : itemsUnder(qobject_cast<QQuickItem*>(view.get()))) {
        if (item->inherits("QQuickComboBox") && item->isVisible()) {
            ++choosers;
            EXPECT_TRUE(windowArea.contains(sceneRect(item))) << "a chooser is cut at x " << sceneRect(item).x();
        }
    }
    // Speed and format are the only visible combo boxes, so a voice picker made as a
    // QQuickComboBox would make this count three.
    EXPECT_EQ(choosers, 2);
    // itemWith may find no picker; the helper's own ASSERT then reports it.
    expectElidedWithItsChevron(itemWith(*view, "objectName", QStringLiteral("voicePicker")), windowArea);
    const QStringList findings = auditLook(window, *view);
    EXPECT_TRUE(findings.isEmpty()) << findings.join('\n').toStdString();
}

// A finished meeting with a long title, chosen beside the meeting list of the
// small window: its header, actions and summary, and its transcript, all
// keep inside the window.
TEST_F(LongTexts, AMeetingsDetailStaysInTheSmallWindow)
{
    MeetingEntry meeting = completedMeeting();
    meeting.title = kLongTitle;
    meeting.summary = MeetingSummary{QStringLiteral("The team agreed to ship the new editor on Friday."),
                                     {QStringLiteral("Ship the editor on Friday"),
                                      QStringLiteral("Keep the old export for a month")},
                                     {QStringLiteral("Ana: finish the release notes"),
                                      QStringLiteral("Leo: check the crash reports")},
                                     {},
                                     {QStringLiteral("Do we need legal review for the new terms?")}};
    // With no summary error, the summary tab shows the summary set above, not an error.
    meeting.summaryError.reset();
    appState->setMeetings({meeting});
    const QSize size(580, 560);
    const auto view = show(QStringLiteral("MeetingsPage.qml"), size);
    ASSERT_TRUE(view);
    auto* model = view->property("model").value<QObject*>();
    ASSERT_TRUE(model);
    QMetaObject::invokeMethod(model, "selectMeeting", Q_ARG(QString, meeting.id.toString()));
    settle();
    // The Re-transcribe action only appears with the selected meeting's detail, so its presence
    // shows the selection took effect.
    ASSERT_TRUE(itemWith(*view, "label", QStringLiteral("Re-transcribe"))) << "the meeting's detail is not shown";

    for (const char* tab : {"summary", "transcript"}) {
        SCOPED_TRACE(tab);
        model->setProperty("selectedTab", QString::fromLatin1(tab));
        settle();
        for (QQuickItem* item : itemsUnder(qobject_cast<QQuickItem*>(view.get()))) {
            // Items with a text or a label are both checked; items with neither, and items of zero
            // width, are skipped below.
            const QString text = item->property("text").toString() + item->property("label").toString();
            if (!item->isVisible() || text.isEmpty() || item->width() <= 0)
                continue;
            const QRectF area = sceneRect(item);
            EXPECT_LE(area.right(), size.width() + 1) << item->metaObject()->className() << " \""
                                                      << text.left(40).toStdString() << "\" ends at x "
                                                      << area.right() << ", past the window";
        }
        const QStringList findings = auditLook(window, *view);
        EXPECT_TRUE(findings.isEmpty()) << findings.join('\n').toStdString();
    }
}

TEST_F(LongTexts, AModelSetUpFailureIsShownWholeOnHome)
{
    // The reason arrives once the card is on screen, as a failed download's does.
    ModelSetupBannerViewModel banner;
    const auto view = show(QStringLiteral("ModelSetupBanner.qml"), {580, 200},
                           {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&banner)}});
    ASSERT_TRUE(view);
    const QString reason = QStringLiteral(
        "A file is already at /home/someone/.local/share/Wendle/Models/Whisper/openai_whisper-small.en/"
        "ggml-small.en.bin (8 MB), but Whisper Small (English) is about 466 MB: it is not that model. Wendle did not "
        "use it: remove or replace /home/someone/.local/share/Wendle/Models/Whisper/openai_whisper-small.en/"
        "ggml-small.en.bin, then retry.");
    // The state is set only after the card is shown, so the card has to grow for a reason that
    // arrives late.
    banner.setState(ModelSetupState::failed(reason));
    settle();
    QQuickItem* detail = itemWith(*view, "text", reason);
    ASSERT_TRUE(detail);
    EXPECT_FALSE(detail->property("truncated").toBool()) << "the reason is cut short before what to do";
    const auto* card = qobject_cast<QQuickItem*>(view.get());
    // Measured against the card's implicit height, not the view's 200, so the card itself has to
    // grow to hold the wrapped reason instead of relying on the space the test gave it.
    const QRectF detailArea = detail->mapRectToItem(card, QRectF(0, 0, detail->width(), detail->height()));
    EXPECT_LE(detailArea.bottom(), card->implicitHeight()) << "the reason runs out of its card";
}

}  // namespace

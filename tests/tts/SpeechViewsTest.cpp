// The dock, play button, voice picker and Audio Studio page: the texts and
// decisions of their view models, and their views loading offscreen without
// warnings.
#include "tts/ui/AudioStudioViewModel.h"
#include "tts/ui/TTSDockViewModel.h"
#include "tts/ui/TTSPlayButtonViewModel.h"
#include "tts/ui/TTSVoicePickerViewModel.h"

#include "ScriptedProvider.h"
#include "SpeechEngineFixture.h"
#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "support/TestSupport.h"
#include "tts/TTSAudioCache.h"
#include "tts/playback/TTSPlaybackController.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/providers/SystemVoiceProvider.h"
#include "tts/providers/TTSEngineRegistry.h"
#include "tts/records/TTSProviderError.h"

#include <QFile>
#include <QFutureWatcher>
#include <QPromise>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

// Imports the statically linked QML plugin, so the Wendle module and its qrc:/qt/qml/Wendle files
// are available to the QQmlEngines below.
Q_IMPORT_QML_PLUGIN(WendlePlugin)

using wendle::test::waitUntil;

namespace {

// Tier and language are optional here, because the picker's row texts depend on them.
TTSVoice voice(TTSProviderID provider, const QString& id, const QString& name,
               TTSVoice::QualityTier tier = TTSVoice::QualityTier::standard, std::optional<QString> language = {})
{
    return TTSVoice{id, provider, name, language, tier};
}

// The play-button tests compare sources by kind and id; the title "My note" plays no part in
// matching.
const TTSSource note{TTSSource::Kind::note, QStringLiteral("n1"), QStringLiteral("My note")};

class SpeechViewsTest : public SpeechEngineFixture {
protected:
    void SetUp() override
    {
        // Only deepgram has a key and a registered provider. Every other cloud provider shows as
        // missing a key in the picker.
        keyed = {TTSProviderID::deepgram};
        registry.setProvider(TTSProviderID::deepgram, provider);
        SpeechEngineFixture::SetUp();
    }

    // Makes the shared provider throw the given error after its first piece, then plays. It
    // returns once the controller reports lastError. Each call replaces the stored failure, so the
    // same provider can fail in turn with different errors.
    void fail(const TTSProviderError& error)
    {
        provider->failAfterFirstPiece = true;
        provider->failure = std::make_exception_ptr(error);
        controller->play(QStringLiteral("Fails."), note, voice(TTSProviderID::deepgram, "aura-2-zeus-en", "Zeus"));
        ASSERT_TRUE(waitUntil([&] { return controller->lastError().has_value(); }));
    }

    // A short WAV tone as the provider's audio, so plays end quickly on their own.
    std::shared_ptr<ScriptedProvider> provider =
        std::make_shared<ScriptedProvider>(TTSProviderID::deepgram, toneWav(0.4), TTSAudioFormat::wav);
};

// A cloud provider whose voice list arrives when the test says.
class LateVoiceList final : public ScriptedProvider {
public:
    // The promise is started at construction. The future stays pending until answer is called, and
    // voices() returns that same future to every caller.
    LateVoiceList() : ScriptedProvider(TTSProviderID::elevenLabs, toneWav(0.1), TTSAudioFormat::wav)
    {
        m_list.start();
    }
    QFuture<QList<TTSVoice>> voices() override { return m_list.future(); }
    // Delivers the list and finishes the promise. It is meant to be called once per provider.
    void answer(const QList<TTSVoice>& voices)
    {
        m_list.addResult(voices);
        m_list.finish();
    }

private:
    QPromise<QList<TTSVoice>> m_list;
};

}  // namespace

TEST(TTSDockTexts, timeAndSpeedLabels)
{
    struct Time {
        double seconds;
        const char* text;
    };
    // Minutes never roll over into hours (3600 gives 60:00). Fractions of a second are dropped
    // (59.9 gives 0:59). Negative and NaN times show 0:00.
    for (const Time& t : {Time{0, "0:00"}, Time{59.9, "0:59"}, Time{61, "1:01"}, Time{3600, "60:00"},
                          Time{75 * 60 + 3, "75:03"}, Time{-5, "0:00"}, Time{std::nan(""), "0:00"}})
        EXPECT_EQ(TTSDockViewModel::timeString(t.seconds), QString::fromUtf8(t.text)) << t.seconds;
    struct Speed {
        double speed;
        const char* text;
    };
    // Whole speeds drop their decimals ("1x", "2x"). 1.25 shows as "1.2x", while 0.75 keeps both
    // digits.
    for (const Speed& s : {Speed{0.75, "0.75x"}, Speed{1.0, "1x"}, Speed{1.25, "1.2x"}, Speed{1.5, "1.5x"},
                           Speed{2.0, "2x"}, Speed{1.1, "1.1x"}})
        EXPECT_EQ(TTSDockViewModel::speedLabel(s.speed), QString::fromUtf8(s.text)) << s.speed;
}

TEST_F(SpeechViewsTest, dockShowsTheErrorCardAndItsActions)
{
    QList<QUrl> opened;
    // The third argument receives any URL the dock asks to open; the test records each one.
    TTSDockViewModel dock(target, SpeechSettingsLink(), [&opened](const QUrl& url) { opened << url; });
    // No card is shown before anything has failed.
    EXPECT_EQ(dock.card(), QString());
    struct Case {
        TTSProviderError error;
        const char* actionTitle;
    };
    // A missing key offers to open Speech Settings, and a rate limit offers to try again. The
    // title comes from UserFacingError::fromTTS, the same mapping the rest of the app uses.
    for (const Case& c : {Case{TTSProviderError::missingAPIKey(TTSProviderID::deepgram), "Open Speech Settings"},
                          Case{TTSProviderError::rateLimited(TTSProviderID::deepgram), "Try Again"}}) {
        fail(c.error);
        EXPECT_EQ(dock.card(), QStringLiteral("error"));
        EXPECT_EQ(dock.errorTitle(), UserFacingError::fromTTS(c.error).title);
        EXPECT_EQ(dock.actionTitle(), QString::fromUtf8(c.actionTitle));
        // Running either action clears the card, whichever action it is.
        dock.runAction();
        EXPECT_EQ(dock.card(), QString()) << "the action dismisses the card";
    }
    // Neither action went through the URL opener.
    EXPECT_TRUE(opened.isEmpty());

    // Speed options check the one within a thousandth; choosing one stores it.
    controller->setSpeed(1.0004);
    const QVariantList options = dock.speedOptions();
    // Five speed choices. For 1.0004 only the second is checked and the third is not.
    ASSERT_EQ(options.size(), 5);
    EXPECT_TRUE(options[1].toMap().value("checked").toBool());
    EXPECT_FALSE(options[2].toMap().value("checked").toBool());
    // Choosing a speed sets the label and also writes the default to the store.
    dock.chooseSpeed(1.25);
    EXPECT_EQ(dock.speedText(), QStringLiteral("1.2x"));
    EXPECT_DOUBLE_EQ(*store.number("tts.defaultSpeed"), 1.25);
}

TEST_F(SpeechViewsTest, playButtonStopsResumesOrAsksForItsText)
{
    // Two buttons share one controller. Only the button whose source is the controller's current
    // one shows stop.
    TTSPlayButtonViewModel mine(*controller);
    mine.setSource(note);
    TTSPlayButtonViewModel other(*controller);
    other.setSource(TTSSource{TTSSource::Kind::note, QStringLiteral("n2"), QStringLiteral("Other")});
    int asked = 0;
    const auto text = [&asked] {
        ++asked;
        return QStringLiteral("Read this note. It has two sentences.");
    };
    const TTSVoice cloud = voice(TTSProviderID::deepgram, "aura-2-zeus-en", "Zeus");
    controller->setVoice(cloud);
    EXPECT_EQ(mine.symbol(), QStringLiteral("play.fill"));
    // Pressing while idle asks for the text exactly once and starts a play for this button's
    // source.
    mine.press(text);
    EXPECT_EQ(asked, 1);
    // Playback starts asynchronously, so the symbol is checked only after the controller reports
    // playing.
    ASSERT_TRUE(waitUntil([&] { return controller->isPlaying(); }));
    EXPECT_EQ(mine.symbol(), QStringLiteral("stop.fill"));
    EXPECT_EQ(other.symbol(), QStringLiteral("play.fill"));

    // Same kind and id under another title counts as the same source.
    TTSPlayButtonViewModel renamed(*controller);
    renamed.setSource(TTSSource{note.kind, note.id, QStringLiteral("Renamed")});
    EXPECT_EQ(renamed.symbol(), QStringLiteral("stop.fill"));

    mine.press(text);  // stops
    EXPECT_FALSE(controller->currentSource());
    // Stopping clears the current source and never asks for text.
    EXPECT_EQ(asked, 1);

    // Finished but still current: pressing replays without asking again.
    mine.press(text);
    // The play has run out: the source is still current but nothing is playing or buffering. It
    // waits up to 10 seconds for the tone.
    ASSERT_TRUE(waitUntil([&] { return controller->currentSource() && !controller->isPlaying()
                                       && !controller->isBuffering(); }, std::chrono::seconds(10)));
    // Because the earlier stop cleared the source, that press started afresh and asked for the
    // text a second time.
    EXPECT_EQ(asked, 2);
    // Pressing on a finished but current source replays its stored text. The new closure is never
    // called, and currentText keeps the first text.
    mine.press([&asked] {
        ++asked;
        return QStringLiteral("Changed text");
    });
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(controller->currentText(), QStringLiteral("Read this note. It has two sentences."));
}

TEST_F(SpeechViewsTest, pickerRowsFollowTheCatalogueAndKeys)
{
    TTSVoicePickerViewModel picker(catalog, &telemetry, SpeechSettingsLink());
    // Summarises each section as its title and the kind of its first row.
    const auto kinds = [&picker] {
        QStringList rows;
        for (const QVariant& section : picker.sections()) {
            const QVariantMap map = section.toMap();
            const QVariantList sectionRows = map.value("rows").toList();
            rows << map.value("title").toString() + u':' + sectionRows.first().toMap().value("kind").toString();
        }
        return rows;
    };
    // Nothing fetched yet: loading where a key is, missing key elsewhere.
    EXPECT_EQ(kinds(), (QStringList{"System (Local):loading", "ElevenLabs:missingKey", "Deepgram Aura:loading",
                                    "Groq PlayAI:missingKey", "Cartesia:missingKey"}));
    // An empty system list removes the system section altogether. An empty list from the keyed
    // deepgram provider shows a load failure instead.
    catalog.setVoices(TTSProviderID::system, {});
    catalog.setVoices(TTSProviderID::deepgram, {});
    EXPECT_EQ(kinds(), (QStringList{"ElevenLabs:missingKey", "Deepgram Aura:loadFailed", "Groq PlayAI:missingKey",
                                    "Cartesia:missingKey"}));
    const TTSVoice samantha = voice(TTSProviderID::system, "sam", "Samantha", TTSVoice::QualityTier::enhanced,
                                    QStringLiteral("en-US"));
    catalog.setVoices(TTSProviderID::system, {samantha});
    // The deepgram voice deliberately shares the id "sam" with the system voice.
    catalog.setVoices(TTSProviderID::deepgram, {voice(TTSProviderID::deepgram, "sam", "Twin",
                                                      TTSVoice::QualityTier::premium, QStringLiteral("en"))});
    picker.setSelection(samantha);
    const QVariantList sections = picker.sections();
    const QVariantMap systemRow = sections[0].toMap().value("rows").toList()[0].toMap();
    // A local voice row joins name, localized language and tier with middle dots.
    EXPECT_EQ(systemRow.value("text").toString(), QStringLiteral("Samantha · English (US) · Enhanced"));
    const QVariantMap twinRow = sections[2].toMap().value("rows").toList()[0].toMap();
    EXPECT_EQ(twinRow.value("text").toString(), QStringLiteral("Twin · Premium")) << "cloud voices show no language";
    EXPECT_TRUE(systemRow.value("checked").toBool());
    // Selection is matched by id alone, so both "sam" rows show a checkmark.
    EXPECT_TRUE(twinRow.value("checked").toBool()) << "the checkmark follows the id";

    EXPECT_EQ(TTSVoicePickerViewModel::localizedLanguageName(QStringLiteral("de")), QStringLiteral("German"));
    // An empty language code yields an empty name.
    EXPECT_EQ(TTSVoicePickerViewModel::localizedLanguageName(QStringLiteral("")), QString());

    // Picking the selected voice again still reports and writes it.
    picker.choose(QStringLiteral("system"), QStringLiteral("sam"));
    // Exactly one event, even though the chosen voice was already selected.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].first, QStringLiteral("tts_voice_changed"));

    // With the last argument false, providers that lack a key get no section. System and keyed
    // deepgram remain.
    TTSVoicePickerViewModel hidden(catalog, &telemetry, SpeechSettingsLink(), false);
    QStringList titles;
    for (const QVariant& section : hidden.sections())
        titles << section.toMap().value("title").toString();
    EXPECT_EQ(titles, (QStringList{"System (Local)", "Deepgram Aura"}));
}

TEST_F(SpeechViewsTest, studioEstimatesConfirmsAndRefusesLargeDrops)
{
    TTSVoicePickerViewModel picker(catalog, &telemetry, SpeechSettingsLink());
    AudioStudioViewModel studio(target, &picker);
    struct Case {
        TTSProviderID provider;
        int characters;
        const char* estimate;
        bool confirms;
    };
    // 10,000 ElevenLabs characters cost about $3.00 and 200,000 Cartesia characters about $10.00;
    // both ask first. 200,000 Groq characters come to about $1.00 and need no confirmation. The
    // system voice is always free.
    for (const Case& c : {Case{TTSProviderID::elevenLabs, 10000, "≈ $3.00", true},
                          Case{TTSProviderID::cartesia, 200000, "≈ $10.00", true},
                          Case{TTSProviderID::groq, 200000, "≈ $1.00", false},
                          Case{TTSProviderID::system, 200000, "Free (local)", false}}) {
        studio.setVoice(voice(c.provider, "v", "V"));
        studio.setText(QString(c.characters, u'a'));
        EXPECT_EQ(studio.costEstimate(), QString::fromUtf8(c.estimate));
        EXPECT_EQ(studio.needsCostConfirmation(), c.confirms) << c.estimate;
    }
    studio.setVoice(voice(TTSProviderID::elevenLabs, "v", "V"));
    // The four padding spaces count towards the 10004 characters, and the estimate still shows
    // $3.00.
    studio.setText(QStringLiteral("  ") + QString(10000, u'b') + QStringLiteral("  "));
    EXPECT_EQ(studio.costEstimate(), QStringLiteral("≈ $0.00").replace("0.00", "3.00"));
    EXPECT_EQ(studio.confirmationTitle(), QStringLiteral("This export will cost approximately $3.00"));
    EXPECT_EQ(studio.confirmationText(), QStringLiteral("Continue with ElevenLabs?"));
    EXPECT_EQ(studio.characterCountText(), QStringLiteral("10004 characters"));

    const QString dir = wendle::test::scratchDir();
    // A 1,000,000-byte file is loaded in full. A 2,600,000-byte one is refused and leaves the text
    // empty.
    for (const auto& [size, refused] : {std::pair{1'000'000, false}, std::pair{2'600'000, true}}) {
        QFile file(dir + QStringLiteral("/drop-%1.txt").arg(size));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'z'));
        file.close();
        // The text is cleared first, so its size afterwards reflects only what the drop loaded.
        studio.setText(QString());
        studio.dropFile(QUrl::fromLocalFile(file.fileName()));
        EXPECT_EQ(studio.errorTitle(), refused ? QStringLiteral("File too large") : QString());
        EXPECT_EQ(studio.text().size(), refused ? 0 : size);
        if (refused) {
            EXPECT_EQ(studio.errorMessage(), QStringLiteral("Drop a file smaller than 1 MB. 2 MB is well above any TTS "
                                                            "provider's per-request limit."));
        }
        // Clears the error so the next size starts with no error showing.
        studio.dismissError();
    }
}

TEST_F(SpeechViewsTest, studioReadsDefaultsAndSaysWhenMP3BecameM4A)
{
    // An unknown format, a zero speed and an unknown provider are stored, so every default must
    // fall back.
    store.setString("tts.defaultExportFormat", "ogg");
    store.setDouble("tts.defaultSpeed", 0);
    store.setString("tts.defaultProviderID", "nobody");
    TTSVoicePickerViewModel picker(catalog, &telemetry, SpeechSettingsLink());
    AudioStudioViewModel studio(target, &picker);
    studio.syncFromDefaults();
    EXPECT_EQ(studio.format(), TTSAudioFormat::mp3);
    EXPECT_DOUBLE_EQ(studio.speed(), 1.0);
    // The proposed file name follows the fallen-back MP3 format.
    EXPECT_EQ(studio.proposedFileName(), QStringLiteral("wendle-audio.mp3"));
    // The "nobody" provider resolves to a system voice, which may arrive only after its list does.
    ASSERT_TRUE(waitUntil([&] { return studio.voice().provider == TTSProviderID::system; }));

    studio.setVoice(EspeakEngine::fallbackVoice());
    studio.setText(QStringLiteral("Exported by the system voice."));
    QString written;
    QObject::connect(&studio, &AudioStudioViewModel::exportFinished, [&written](const QString& path) { written = path; });
    studio.exportTo(QUrl::fromLocalFile(wendle::test::scratchDir() + QStringLiteral("/speech.mp3")));
    // Right after the call the export is running, and a second export is refused until it ends.
    EXPECT_TRUE(studio.isExporting());
    EXPECT_FALSE(studio.canExport());
    // Waits up to 30 seconds for either a written path or an error, so a failure ends the wait
    // early and is shown below.
    ASSERT_TRUE(waitUntil([&] { return !written.isEmpty() || !studio.errorTitle().isEmpty(); }, std::chrono::seconds(30)));
    ASSERT_FALSE(written.isEmpty()) << studio.errorTitle().toStdString() << ": " << studio.errorMessage().toStdString();
    // The system voice cannot write MP3, so the file is saved beside the requested one with an
    // .m4a extension. The notice about the switch is shown through the error title and message.
    EXPECT_TRUE(written.endsWith(QStringLiteral("/speech.m4a")));
    EXPECT_EQ(studio.errorTitle(), QStringLiteral("Saved as M4A"));
    EXPECT_EQ(studio.errorMessage(), QStringLiteral("MP3 isn't supported by the System voice — saved as speech.m4a "
                                                    "instead. Cloud voices can write MP3 directly."));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().first, QStringLiteral("tts_export_completed"));
    // The completed event reports the format that was asked for, mp3, not the m4a that was
    // written.
    EXPECT_EQ(events.last().second.value("format").toString(), QStringLiteral("mp3"));
}

// The stored voice's provider answers its voice list late: a voice the user
// picked meanwhile stays, or the preview and export would speak (and bill)
// with the stored one.
TEST_F(SpeechViewsTest, studioKeepsTheVoiceTheUserPickedBeforeTheStoredVoicesListArrived)
{
    const TTSVoice stored = voice(TTSProviderID::elevenLabs, "rachel", "Rachel", TTSVoice::QualityTier::premium);
    const TTSVoice picked = voice(TTSProviderID::deepgram, "aura-2-zeus-en", "Zeus");
    catalog.setVoices(TTSProviderID::deepgram, {picked});
    const struct {
        const char* name;
        bool userPicks;
        TTSVoice expected;
    } cases[] = {
        {"the user picked another voice", true, picked},
        {"nothing picked: the stored voice", false, stored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case stores rachel on ElevenLabs again, so the studio's sync has the same voice to
        // look for.
        store.setString("tts.defaultProviderID", TTSProviderIDs::rawValue(TTSProviderID::elevenLabs));
        store.setString("tts.defaultVoiceID", "rachel");
        // A fresh provider for each case, so each case starts with an unanswered list.
        auto late = std::make_shared<LateVoiceList>();
        registry.setProvider(TTSProviderID::elevenLabs, late);
        TTSVoicePickerViewModel picker(catalog, &telemetry, SpeechSettingsLink());
        AudioStudioViewModel studio(target, &picker);
        // Syncing asks ElevenLabs for its list, which stays pending until answer below.
        studio.syncFromDefaults();
        if (c.userPicks) {
            // Deepgram's voices are already in the catalogue, so this choice takes effect at once.
            picker.choose(TTSProviderIDs::rawValue(TTSProviderID::deepgram), "aura-2-zeus-en");
            ASSERT_EQ(studio.voice().id, picked.id);
        }

        // Watched after the studio's own watcher, so it is told after it.
        QFutureWatcher<QList<TTSVoice>> arrival;
        bool arrived = false;
        QObject::connect(&arrival, &QFutureWatcher<QList<TTSVoice>>::finished, [&arrived] { arrived = true; });
        // late->voices() hands back the same future the studio is watching.
        arrival.setFuture(late->voices());
        late->answer({stored});
        ASSERT_TRUE(waitUntil([&] { return arrived; }));
        // Runs any work queued by the studio's handler before the voice is read.
        QCoreApplication::processEvents();
        // Providers are compared through their raw string values.
        EXPECT_EQ(TTSProviderIDs::rawValue(studio.voice().provider), TTSProviderIDs::rawValue(c.expected.provider));
        EXPECT_EQ(studio.voice().id, c.expected.id) << studio.voice().id.toStdString();
    }
}

// The page as the main window shows it: made first, its model handed in
// once it is loaded.
TEST_F(SpeechViewsTest, studioPageLoadsTheDefaultsWhenItGetsItsModelAndCtrlReturnAsksAboutTheCost)
{
    store.setString("tts.defaultExportFormat", "wav");
    store.setDouble("tts.defaultSpeed", 1.5);
    TTSVoicePickerViewModel picker(catalog, &telemetry, SpeechSettingsLink());
    AudioStudioViewModel studio(target, &picker);
    // Before the page has its model, the studio still holds the MP3 default even though WAV is
    // stored.
    ASSERT_EQ(studio.format(), TTSAudioFormat::mp3);
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/AudioStudioPage.qml")));
    std::unique_ptr<QObject> page(component.create());
    ASSERT_TRUE(page) << component.errorString().toStdString();
    // The confirmation is a popup, which needs the page in a window.
    QQuickWindow window;
    qobject_cast<QQuickItem*>(page.get())->setParentItem(window.contentItem());
    // Handing the model to the page makes it read the stored defaults: WAV and 1.5x.
    page->setProperty("viewModel", QVariant::fromValue(static_cast<QObject*>(&studio)));
    EXPECT_EQ(studio.format(), TTSAudioFormat::wav);
    EXPECT_DOUBLE_EQ(studio.speed(), 1.5);

    // A 10,000-character ElevenLabs export costs about $3.00: the shortcut
    // asks first, as the button does.
    studio.setVoice(voice(TTSProviderID::elevenLabs, "v", "V"));
    studio.setText(QString(10000, u'a'));
    // Both are looked up by objectName in the page.
    QObject* shortcut = page->findChild<QObject*>(QStringLiteral("exportShortcut"));
    QObject* costDialog = page->findChild<QObject*>(QStringLiteral("costDialog"));
    ASSERT_TRUE(shortcut && costDialog);
    EXPECT_FALSE(costDialog->property("visible").toBool());
    // Emits the shortcut's activated signal, as pressing Ctrl+Return would.
    QMetaObject::invokeMethod(shortcut, "activated");
    // Either property is enough to show the popup is on its way to opening.
    EXPECT_TRUE(costDialog->property("opened").toBool() || costDialog->property("visible").toBool());
}

class SpeechViews : public SpeechViewsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SpeechViews, loadWithoutWarnings)
{
    // Static because the handler below is a captureless lambda passed as a plain function pointer.
    // It is cleared so each view starts with no warnings.
    static QStringList warnings;
    warnings.clear();
    // Records every message above debug and info level, which covers warnings, criticals and
    // errors.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings.append(m);
    });
    TTSDockViewModel dock(target, SpeechSettingsLink());
    TTSPlayButtonViewModel button(*controller);
    TTSVoicePickerViewModel picker(catalog, &telemetry, SpeechSettingsLink());
    AudioStudioViewModel studio(target, &picker);
    {
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/%1.qml").arg(GetParam())));
        const QString name = GetParam();
        // Each view gets the model of its own kind; any name not listed gets the studio.
        QObject* viewModel = name == "TTSPlaybackDock" ? static_cast<QObject*>(&dock)
            : name == "TTSPlayButton"                  ? static_cast<QObject*>(&button)
            : name == "TTSVoicePicker"                 ? static_cast<QObject*>(&picker)
                                                       : static_cast<QObject*>(&studio);
        std::unique_ptr<QObject> object(
            component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel)}}));
        EXPECT_TRUE(object) << component.errorString().toStdString();
    }
    // Restores the previous handler before asserting, so the failure output itself isn't captured.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

// One load test for each of the four views.
INSTANTIATE_TEST_SUITE_P(Qml, SpeechViews,
                         ::testing::Values("TTSPlaybackDock", "TTSPlayButton", "TTSVoicePicker", "AudioStudioPage"));

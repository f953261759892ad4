// The picker, banner and toast: their view models, and their views loading
// on the offscreen platform without warnings.
#include "models/support/ManagerFixture.h"
#include "models/ui/ModelNotReadyToast.h"
#include "models/ui/ModelPickerViewModel.h"
#include "models/ui/ModelSetupBannerViewModel.h"
#include "models/ui/PickerLoad.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>

// Links the statically built QML module into this test binary, so the qrc:/qt/qml/Wendle files
// below can be found.
Q_IMPORT_QML_PLUGIN(WendlePlugin)

using namespace wendle::test;

namespace {

// Collects the modelId of each card, in card order, so whole lists can be compared.
QStringList cardIds(const ModelPickerViewModel& picker)
{
    QStringList ids;
    for (const QVariant& card : picker.cards())
        ids.append(card.toMap().value("modelId").toString());
    return ids;
}

TEST(ModelPicker, ReadyModelsAreDownloadedLocalOnesAndCloudOnesWithAKeyOrLoaded)
{
    ModelPickerViewModel picker;
    // The downloaded list includes cloud ids. Only one provider has a key, and the loaded cloud id
    // is not that provider's.
    picker.setDownloadedModelIds({"openai-gpt-transcribe", "deepgram-nova-3", "groq-whisper-large-v3", "whisper-small.en",
                                  "whisper-tiny.en"});
    picker.setCloudProvidersWithKeys({"groq"});
    picker.setLoadedModelId("deepgram-nova-3");
    // The keyless cloud id that is not loaded is dropped. The loaded keyless one stays and comes
    // first, ahead of the keyed cloud card and the local ones.
    EXPECT_EQ(cardIds(picker), (QStringList{"deepgram-nova-3", "groq-whisper-large-v3", "whisper-small.en", "whisper-tiny.en"}));

    const QVariantMap deepgram = picker.cards().first().toMap();
    EXPECT_TRUE(deepgram.value("active").toBool());
    // The loaded card is active but not enabled, because its provider has no key.
    EXPECT_FALSE(deepgram.value("enabled").toBool());
    EXPECT_EQ(deepgram.value("subtitle"), "Cloud · API key required");
    // Local cards show the model's size and description. Cloud cards start with "Cloud ·" followed
    // by a description or the key requirement.
    EXPECT_EQ(picker.cards().at(2).toMap().value("subtitle"), "466 MB · Balanced speed and accuracy");
    EXPECT_EQ(picker.cards().at(1).toMap().value("subtitle"), "Cloud · Hosted Whisper with higher accuracy than Turbo");
}

TEST(ModelPicker, BadgeShowsModelLanguageAndStatus)
{
    ModelPickerViewModel picker;
    // The theme colour is the status colour whenever a model is loaded and nothing is loading.
    picker.setThemeColor(QColor(Qt::green));
    struct Case {
        QString loaded;
        QString loading;
        QString language;
        QString text;
        QColor colour;
        bool cloud;
    } cases[] = {
        {"", "", "en", "No model · English", Qt::red, false},
        {"whisper-small.en", "", "de", "Whisper Small (English) · German", Qt::green, false},
        {"whisper-small.en", "whisper-tiny.en", "xx", "Whisper Small (English) · xx", QColor("orange"), false},
        {"soniox-stt-async-v5", "", "en", "Soniox STT Async v5 · English", Qt::green, true},
        {"gone-model", "", "en", "No model · English", Qt::green, false},
    };
    for (const Case& c : cases) {
        picker.setLoadedModelId(c.loaded);
        picker.setLoadingModelId(c.loading);
        picker.setSelectedLanguage(c.language);
        EXPECT_EQ(picker.badgeText(), c.text);
        EXPECT_EQ(picker.statusColor(), c.colour) << c.text.toStdString();
        EXPECT_EQ(picker.isCloudActive(), c.cloud);
    }
    // The last loaded id from the loop is a local one, so no cloud tooltip is shown.
    EXPECT_EQ(picker.cloudTooltip(), "");
    picker.setLoadedModelId("soniox-stt-async-v5");
    EXPECT_EQ(picker.cloudTooltip(), "Cloud transcription is active. Recorded audio is sent to Soniox.");
}

TEST(ModelPicker, SelectingAModelLoadsConfirmsOrSendsToSettings)
{
    ModelPickerViewModel picker;
    picker.setDownloadedModelIds({"openai-gpt-transcribe", "deepgram-nova-3", "whisper-small.en"});
    picker.setCloudProvidersWithKeys({"openai"});
    picker.setLoadedModelId("deepgram-nova-3");
    QSignalSpy loads(&picker, &ModelPickerViewModel::loadRequested);
    QSignalSpy settings(&picker, &ModelPickerViewModel::speechSettingsRequested);

    // A ready local model is requested at once, with its id as the signal's only argument.
    picker.selectModel("whisper-small.en");
    EXPECT_EQ(loads.takeFirst().first(), "whisper-small.en");

    // A ready cloud model first asks for confirmation, and nothing is emitted until
    // confirmCloudModel is called.
    picker.selectModel("openai-gpt-transcribe");
    EXPECT_TRUE(loads.isEmpty());
    EXPECT_TRUE(picker.confirmingCloudModel());
    EXPECT_EQ(picker.confirmationTitle(), "Use GPT Transcribe?");
    EXPECT_EQ(picker.confirmationMessage(), "Recorded audio will be sent to OpenAI for transcription.");
    // Cancelling closes the confirmation and emits nothing.
    picker.cancelCloudModel();
    EXPECT_FALSE(picker.confirmingCloudModel());
    EXPECT_TRUE(loads.isEmpty());
    picker.selectModel("openai-gpt-transcribe");
    picker.confirmCloudModel();
    EXPECT_EQ(loads.takeFirst().first(), "openai-gpt-transcribe");

    // The loaded cloud model lost its key: its card is active and ignores taps,
    // another keyless one sends the user to the settings.
    picker.setDownloadedModelIds({"openai-gpt-transcribe", "deepgram-nova-3", "groq-whisper-large-v3"});
    picker.selectModel("deepgram-nova-3");
    EXPECT_TRUE(settings.isEmpty());
    picker.setLoadedModelId("openai-gpt-transcribe");
    picker.selectModel("deepgram-nova-3");  // not ready, not listed
    ASSERT_EQ(settings.size(), 1);
    const QList<QVariant> request = settings.takeFirst();
    EXPECT_EQ(request.at(0), "deepgram-nova-3");
    // The signal carries the model id and a provider-specific hint for where to add the key.
    EXPECT_EQ(request.at(1), "Add a Deepgram API key in Settings > Speech > Cloud Speech.");

    // Loading or dictating: every inactive card is dimmed and refuses.
    picker.setDownloadedModelIds({"whisper-small.en", "whisper-tiny.en"});
    picker.setLoadedModelId("whisper-small.en");
    // While dictating, other cards are dimmed, given a tooltip and refuse taps.
    picker.setDictating(true);
    picker.selectModel("whisper-tiny.en");
    EXPECT_TRUE(loads.isEmpty());
    const QVariantMap tiny = picker.cards().at(1).toMap();
    EXPECT_TRUE(tiny.value("dimmed").toBool());
    EXPECT_EQ(tiny.value("tooltip"), "Stop dictation to switch models");
    picker.setDictating(false);
    // The card being loaded is marked as loading, and selecting it again requests nothing.
    picker.setLoadingModelId("whisper-tiny.en");
    picker.selectModel("whisper-tiny.en");
    EXPECT_TRUE(loads.isEmpty());
    EXPECT_TRUE(picker.cards().at(1).toMap().value("loading").toBool());
}

TEST(ModelPicker, LanguagesWithoutAReadyModelOfferTheirDownload)
{
    ModelPickerViewModel picker;
    picker.setDownloadedModelIds({"whisper-small.en", "openai-gpt-transcribe"});
    QSignalSpy chosen(&picker, &ModelPickerViewModel::languageChosen);
    QSignalSpy sheets(&picker, &ModelPickerViewModel::downloadSheetRequested);
    // Opening the popover sets the selection to the language of a ready model, "en" here.
    picker.popoverOpened();
    EXPECT_EQ(picker.pickerSelection(), "en");

    // A language with no ready model asks for a download sheet for that code and emits the last
    // ready language, leaving the selection unchanged.
    picker.chooseLanguage("de");
    EXPECT_EQ(sheets.takeFirst().first(), "de");
    EXPECT_EQ(picker.pickerSelection(), "en");
    EXPECT_EQ(chosen.takeFirst().first(), "en");  // the return to the last ready language
    picker.chooseLanguage("fr");
    EXPECT_TRUE(sheets.isEmpty());  // a sheet is already open
    // Closing the sheet allows the next unready choice to request a sheet again.
    picker.downloadSheetClosed();

    // The sheet's download stored German: the picker follows.
    picker.setDownloadedModelIds({"whisper-small.en", "whisper-large-v3"});
    picker.setSelectedLanguage("de");
    EXPECT_EQ(picker.pickerSelection(), "de");
    EXPECT_TRUE(picker.hasReadyModelFor("xx-unknown"));  // whisper-large-v3 takes any code
    const QVariantList languages = picker.languages();
    // languages() returns label maps, and each label joins the English name and the native name.
    ASSERT_EQ(languages.size(), 30);
    EXPECT_EQ(languages.at(11).toMap().value("label"), "German — Deutsch");

    // Nothing usable at all: "en" is the fallback and nothing is stored.
    ModelPickerViewModel empty;
    QSignalSpy emptyChosen(&empty, &ModelPickerViewModel::languageChosen);
    empty.popoverOpened();
    empty.chooseLanguage("fr");
    EXPECT_EQ(empty.pickerSelection(), "en");
    EXPECT_TRUE(emptyChosen.isEmpty());
    EXPECT_EQ(empty.readyLanguage("fr"), "en");
}

// Builds a PickerLoadState from lambdas over the fields below, so each step can read what
// loadFromPicker changed. The lambdas must follow the struct's field order.
class PickerLoading : public ManagerFixture {
protected:
    PickerLoadState state()
    {
        return PickerLoadState{
            [this] { return loading; },
            [this](const std::optional<QString>& id) { loading = id; },
            [this] { return dictating; },
            [this] { ++autoSwitchCancels; },
            [this](const std::optional<QString>& id) { loaded = id; },
            [this](const QString& id) { selected = id; },
            [this] { ++setupResets; },
            [this](const QString& error) { lastError = error; },
            [] { return PersonalDictionary{}; },
        };
    }
    // The loading mark, which loadFromPicker sets and must clear again whatever the outcome.
    std::optional<QString> loading;
    bool dictating = false;
    int autoSwitchCancels = 0;
    // Starts with a model loaded, so a failure that clears it can be seen.
    std::optional<QString> loaded = QString("whisper-tiny.en");
    QString selected;
    int setupResets = 0;
    QString lastError;
};

TEST_F(PickerLoading, RecordsTheOutcomeAndAlwaysReleasesItsLoadingMark)
{
    whisper->outcomes.push_back({std::make_shared<ScriptedWhisperModel>(), std::nullopt});
    // A success sets the loaded and selected ids, resets the setup state once, cancels auto-switch
    // once and clears the loading mark.
    finish(loadFromPicker(manager(), state(), "whisper-small.en"));
    EXPECT_EQ(loaded, "whisper-small.en");
    EXPECT_EQ(selected, "whisper-small.en");
    EXPECT_EQ(setupResets, 1);
    EXPECT_EQ(autoSwitchCancels, 1);
    EXPECT_FALSE(loading);

    whisper->outcomes.push_back({nullptr, WhisperFailure(WhisperFailure::Kind::badModel, "corrupt file")});
    // An engine failure clears the loaded id and prefixes the message with "Failed to load model:
    // ".
    finish(loadFromPicker(manager(), state(), "whisper-base.en"));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(lastError, "Failed to load model: corrupt file");
    EXPECT_EQ(setupResets, 2);
    EXPECT_FALSE(loading);

    // The loaded id is set again so the check below can show that a missing key leaves it
    // untouched, unlike the engine failure above.
    loaded = QString("whisper-small.en");
    finish(loadFromPicker(manager(), state(), "deepgram-nova-3"));  // no key
    EXPECT_EQ(loaded, "whisper-small.en");
    EXPECT_EQ(lastError, "Failed to load model: Deepgram API key is missing. Add it in Settings > Speech.");

    // Refused while another load or a dictation runs.
    loading = QString("whisper-large-v3");
    finish(loadFromPicker(manager(), state(), "whisper-small.en"));
    // A load that is already running keeps its mark, yet the auto-switch cancel count still rises,
    // while a refusal during dictation leaves the count unchanged.
    EXPECT_EQ(loading, "whisper-large-v3");
    EXPECT_EQ(autoSwitchCancels, 3);
    loading.reset();
    dictating = true;
    finish(loadFromPicker(manager(), state(), "whisper-small.en"));
    EXPECT_EQ(autoSwitchCancels, 3);
}

TEST(ModelSetupBanner, TextsFollowTheSetUpState)
{
    ModelSetupBannerViewModel banner;
    // The ready detail is built from the push-to-talk symbols set here.
    banner.setPushToTalkSymbols("Alt+Space");
    struct Case {
        ModelSetupState state;
        const char* title;
        const char* detail;
        bool visible;
    } cases[] = {
        {ModelSetupState::idle(), "", "", false},
        {ModelSetupState::downloading(0.0), "Downloading model...", "0% complete", true},
        {ModelSetupState::downloading(0.999), "Downloading model...", "99% complete", true},
        {ModelSetupState::downloading(1.0), "Downloading model...", "100% complete", true},
        {ModelSetupState::loading(), "Loading model...", "", true},
        {ModelSetupState::ready(), "Ready!", "Hold Alt+Space to start dictating", true},
        {ModelSetupState::failed("Disk full"), "Model setup failed", "Disk full", true},
    };
    for (const Case& c : cases) {
        banner.setState(c.state);
        EXPECT_EQ(banner.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(banner.detail(), QString::fromUtf8(c.detail));
        EXPECT_EQ(banner.isVisible(), c.visible);
    }
    EXPECT_EQ(ModelSetupBannerViewModel::percentText(std::nan("")), "0% complete");
}

TEST(ModelSetupBanner, ReadyRetiresItselfUnlessTheStateMovesOn)
{
    // The constructor takes the countdown that the ready card waits before it asks for a reset.
    ModelSetupBannerViewModel banner(std::chrono::milliseconds(5));
    QSignalSpy resets(&banner, &ModelSetupBannerViewModel::resetRequested);
    banner.setState(ModelSetupState::ready());
    // The countdown starts only once the card has been shown, and it ends with exactly one
    // resetRequested.
    banner.readyCardShown();
    ASSERT_TRUE(waitUntil([&] { return resets.size() == 1; }));

    // A new download within the countdown cancels it.
    ModelSetupBannerViewModel second(std::chrono::milliseconds(5));
    QSignalSpy secondResets(&second, &ModelSetupBannerViewModel::resetRequested);
    second.setState(ModelSetupState::ready());
    second.readyCardShown();
    // Moving to downloading before the countdown ends cancels it. Going back to ready does not
    // start a new one until the card is shown again.
    second.setState(ModelSetupState::downloading(0.1));
    second.setState(ModelSetupState::ready());  // the card is not on screen yet
    QSignalSpy retries(&second, &ModelSetupBannerViewModel::retryRequested);
    // Each retry emits both retryRequested and resetRequested.
    second.retry();
    second.retry();
    EXPECT_EQ(retries.size(), 2);
    EXPECT_EQ(secondResets.size(), 2);  // only Retry's
}

TEST(ModelNotReadyToast, ShowsOneMessageAtATimeWithinItsWidthsAndHidesItself)
{
    QStringList notified;
    // The toast takes a notifier callback and the delay before it hides itself.
    ModelNotReadyToast toast([&](const QString& m) { notified.append(m); }, std::chrono::milliseconds(50));
    toast.showToast("No model", QColor(0, 122, 255));
    ASSERT_TRUE(toast.isShown());
    // A short message gets the minimum width of 200 and a height of at least 40.
    EXPECT_EQ(toast.panelSize().width(), 200);
    EXPECT_GE(toast.panelSize().height(), 40);

    toast.showToast(QString("A much longer reason why dictation cannot start right now, ").repeated(4), Qt::red);
    // A long message is limited to a width of 400, and the new message replaces the old one.
    EXPECT_EQ(toast.panelSize().width(), 400);
    EXPECT_TRUE(toast.message().startsWith("A much longer"));
    // Neither showToast call invoked the notifier.
    EXPECT_TRUE(notified.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !toast.isShown(); }));

    struct Case {
        QSizeF fitting;
        QSize panel;
    } cases[] = {{{120, 20}, {200, 40}}, {{200, 40}, {200, 40}}, {{250.2, 44}, {251, 44}}, {{900, 60}, {400, 60}}};
    for (const Case& c : cases)
        EXPECT_EQ(ModelNotReadyToast::panelSizeFor(c.fitting), c.panel);
}

// Runs once for each QML file name given at instantiation.
class ModelViews : public ::testing::TestWithParam<const char*> {};

TEST_P(ModelViews, LoadWithoutWarnings)
{
    // The list is static because the handler must be a lambda with no captures to convert to
    // QtMessageHandler.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        // Debug and info messages are ignored; anything more severe counts as a warning.
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings.append(m);
    });
    ModelPickerViewModel picker;
    picker.setDownloadedModelIds({"whisper-small.en", "deepgram-nova-3"});
    picker.setLoadedModelId("whisper-small.en");
    ModelSetupBannerViewModel banner;
    banner.setState(ModelSetupState::failed("Something went wrong"));
    {
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl(QString("qrc:/qt/qml/Wendle/%1.qml").arg(GetParam())));
        const QString name = GetParam();
        QVariantMap properties;
        // Each view gets the initial properties it requires: a view model, a card map or a
        // message.
        if (name.startsWith("ModelLanguage"))
            properties.insert("viewModel", QVariant::fromValue<QObject*>(&picker));
        if (name == "ModelSetupBanner")
            properties.insert("viewModel", QVariant::fromValue<QObject*>(&banner));
        if (name == "ModelCard")
            properties.insert("card", picker.cards().first());
        if (name == "ModelNotReadyToast")
            properties.insert("message", "No speech model is ready yet");
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        // A null object means the component failed to build; its error string explains why.
        EXPECT_TRUE(object) << component.errorString().toStdString();
    }
    // The previous handler is restored before the check, so a failing check does not leave this
    // handler installed.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Qml, ModelViews,
                         ::testing::Values("ModelLanguageBadge", "ModelLanguagePopover", "ModelCard",
                                           "ModelSetupBanner", "ModelNotReadyToast"));

}  // namespace

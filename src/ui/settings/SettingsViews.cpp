/*
 * A factory that QML reaches as the context property "Settings" to build the model for each
 * settings card. Every create method builds one model from the shared state and the service bundle
 * given at construction, then passes it with the requesting view to ownedByView, or to
 * soleModelOfView for the download sheet. registerIn must run before QML calls these methods,
 * because it registers the dictation and overlay QML types and exposes this object.
 */
#include "ui/settings/SettingsViews.h"

#include "app/AppState.h"
#include "views/ViewModelOwnership.h"
#include "dictation/ui/DictationQml.h"
#include "dictation/ui/HotkeySettingsViewModel.h"
#include "overlay/ui/WaveformItem.h"
#include "textproc/ui/PersonalDictionaryEditor.h"
#include "textproc/ui/PersonalDictionaryViewModel.h"
#include "ui/settings/AppearanceSettingsModel.h"
#include "ui/settings/AudioHistoryModel.h"
#include "ui/settings/CloudSpeechSettingsModel.h"
#include "ui/settings/DriveSettingsModel.h"
#include "ui/settings/GeneralSettingsModel.h"
#include "ui/settings/ModelDownloadSheet.h"
#include "ui/settings/ModelSettingsModel.h"
#include "ui/settings/SettingsPageModel.h"
#include "ui/settings/StorageSettingsModel.h"
#include "ui/settings/SummarizationSettingsModel.h"
#include "ui/settings/UpdatesSettingsModel.h"
#include "ui/settings/VoiceSettingsModel.h"

#include <QQmlContext>

SettingsViews::SettingsViews(AppState& state, SettingsServices services, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_services(std::move(services))
{
}

void SettingsViews::registerIn(QQmlContext* context)
{
    // The card QML types are registered before the context property that leads to them is set.
    registerDictationQmlTypes();
    registerOverlayQmlTypes();
    context->setContextProperty(QStringLiteral("Settings"), this);
}

// Each page gets its own copy of the services and starts on the first tab.
QObject* SettingsViews::createPage(QObject* view) { return ownedByView(new SettingsPageModel(m_state, m_services), view); }

QObject* SettingsViews::createGeneral(QObject* view) { return ownedByView(new GeneralSettingsModel(m_state), view); }

QObject* SettingsViews::createAudioHistory(QObject* view)
{
    return ownedByView(new AudioHistoryModel(m_state, m_services.clips), view);
}

QObject* SettingsViews::createHotkeys(QObject* view)
{
    // The desktop binding is read once, when the card is built; an unset function means no
    // binding.
    const std::optional<DesktopShortcutBinding> desktop =
        m_services.desktopShortcuts ? m_services.desktopShortcuts() : std::nullopt;
    return ownedByView(new HotkeySettingsViewModel(m_state, m_services.shortcutHeldByAnotherApp, desktop), view);
}

QObject* SettingsViews::createCloudSpeech(QObject* view)
{
    return ownedByView(new CloudSpeechSettingsModel(m_state, m_services), view);
}

// The models card takes only the state; it reaches the model manager through the state's services.
QObject* SettingsViews::createModels(QObject* view) { return ownedByView(new ModelSettingsModel(m_state), view); }

QObject* SettingsViews::createDownloadSheet(const QString& languageCode, QObject* view)
{
    const std::optional<LanguageInfo> language = LanguageCatalog::language(languageCode);
    // An unknown language code gives no sheet and a null result.
    return language ? soleModelOfView(new ModelDownloadSheet(m_state, *language), view) : nullptr;
}

QObject* SettingsViews::createDictionary(QObject* view)
{
    // Redrawn on every change of the dictionary: the sheet's saves, deletions
    // and imports, and changes made elsewhere in the app.
    return ownedByView(createPersonalDictionaryViewModel(m_state, nullptr), view);
}

QObject* SettingsViews::createSummarization(QObject* view)
{
    return ownedByView(new SummarizationSettingsModel(m_state, m_services), view);
}

QObject* SettingsViews::createStorage(QObject* view) { return ownedByView(new StorageSettingsModel(m_state), view); }

QObject* SettingsViews::createDrive(QObject* view) { return ownedByView(new DriveSettingsModel(m_state, m_services), view); }

QObject* SettingsViews::createVoice(QObject* view)
{
    // Without a speech engine (a build or test that has none) the tab is empty.
    if (!m_services.speech.store || !m_services.speech.catalog)
        return nullptr;
    // Reached only when both the store and the catalogue are present.
    return ownedByView(new VoiceSettingsModel(m_state, m_services.speech), view);
}

QObject* SettingsViews::createAppearance(QObject* view)
{
    auto* model = new AppearanceSettingsModel(m_state);
    // An unset availability function counts as a tray being present.
    model->setSystemTrayAvailable(!m_services.systemTrayAvailable || m_services.systemTrayAvailable());
    return ownedByView(model, view);
}

// Like the other cards, this one gets a copy of the whole service bundle.
QObject* SettingsViews::createUpdates(QObject* view) { return ownedByView(new UpdatesSettingsModel(m_state, m_services), view); }

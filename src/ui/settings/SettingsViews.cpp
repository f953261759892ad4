#include "ui/settings/SettingsViews.h"

#include "app/AppState.h"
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
#include <QQmlEngine>

namespace {

QObject* handOver(QObject* object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::JavaScriptOwnership);
    return object;
}

}  // namespace

SettingsViews::SettingsViews(AppState& state, SettingsServices services, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_services(std::move(services))
{
}

void SettingsViews::registerIn(QQmlContext* context)
{
    registerDictationQmlTypes();
    registerOverlayQmlTypes();
    context->setContextProperty(QStringLiteral("Settings"), this);
}

QObject* SettingsViews::createPage() { return handOver(new SettingsPageModel(m_state, m_services)); }

QObject* SettingsViews::createGeneral() { return handOver(new GeneralSettingsModel(m_state)); }

QObject* SettingsViews::createAudioHistory()
{
    return handOver(new AudioHistoryModel(m_state, m_services.clips));
}

QObject* SettingsViews::createHotkeys()
{
    return handOver(new HotkeySettingsViewModel(m_state, m_services.shortcutHeldByAnotherApp));
}

QObject* SettingsViews::createCloudSpeech()
{
    return handOver(new CloudSpeechSettingsModel(m_state, m_services));
}

QObject* SettingsViews::createModels() { return handOver(new ModelSettingsModel(m_state)); }

QObject* SettingsViews::createDownloadSheet(const QString& languageCode)
{
    const std::optional<LanguageInfo> language = LanguageCatalog::language(languageCode);
    return language ? handOver(new ModelDownloadSheet(m_state, *language)) : nullptr;
}

QObject* SettingsViews::createDictionary()
{
    // Redrawn on every change of the dictionary: the sheet's saves, deletions
    // and imports, and changes made elsewhere in the app.
    return handOver(createPersonalDictionaryViewModel(m_state, nullptr));
}

QObject* SettingsViews::createSummarization()
{
    return handOver(new SummarizationSettingsModel(m_state, m_services));
}

QObject* SettingsViews::createStorage() { return handOver(new StorageSettingsModel(m_state)); }

QObject* SettingsViews::createDrive() { return handOver(new DriveSettingsModel(m_state, m_services)); }

QObject* SettingsViews::createVoice()
{
    // Without a speech engine (a build or test that has none) the tab is empty.
    if (!m_services.speech.store || !m_services.speech.catalog)
        return nullptr;
    return handOver(new VoiceSettingsModel(m_state, m_services.speech));
}

QObject* SettingsViews::createAppearance() { return handOver(new AppearanceSettingsModel(m_state)); }

QObject* SettingsViews::createUpdates() { return handOver(new UpdatesSettingsModel(m_state, m_services)); }

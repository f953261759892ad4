/*
 * Binds the Speech tab's General settings to AppState: getters read AppState live, setters write
 * straight to it, and AppState's change signals are relayed onto this model's signals. The
 * language picker keeps its own selection, separate from the stored language, so a pick that
 * cannot be honoured can be shown and then reverted. Picking a language that no downloaded model
 * supports records it in downloadSheetLanguage, which stays set until downloadSheetClosed clears
 * it.
 */
#include "ui/settings/GeneralSettingsModel.h"

#include "app/AppState.h"
#include "base/records/LanguageCatalog.h"
#include "models/records/ModelCatalog.h"

GeneralSettingsModel::GeneralSettingsModel(AppState& state, QObject* parent) : QObject(parent), m_state(&state)
{
    connect(&state, &AppState::dictationModeChanged, this, &GeneralSettingsModel::dictationModeChanged);
    connect(&state, &AppState::isGrammarCorrectionEnabledChanged, this, &GeneralSettingsModel::grammarChanged);
    connect(&state, &AppState::isTextNormalizationEnabledChanged, this, &GeneralSettingsModel::normalizationChanged);
    // The picker is resynced, and grammarChanged fires too, because showsGrammarHint depends on
    // the selected language.
    connect(&state, &AppState::selectedLanguageChanged, this, [this] {
        setPickerSelection(m_state->selectedLanguage());
        emit grammarChanged();
    });
    // Both the needsDownload flags and usingModelCaption depend on the downloaded and loaded
    // models, so either change emits languagesChanged.
    for (auto signal : {&AppState::downloadedModelIdsChanged, &AppState::loadedModelIdChanged})
        connect(&state, signal, this, &GeneralSettingsModel::languagesChanged);
    // Showing the row only shows the stored language: even one that no usable
    // model can transcribe stays selected until the user picks another.
    m_pickerSelection = state.selectedLanguage();
}

QVariantList GeneralSettingsModel::dictationModes()
{
    // The values are the enum's raw strings, which setDictationMode turns back through
    // dictationModeFromRaw.
    return {QVariantMap{{QStringLiteral("value"), rawValue(DictationMode::PushToTalk)},
                        {QStringLiteral("label"), QStringLiteral("Push to Talk")}},
            QVariantMap{{QStringLiteral("value"), rawValue(DictationMode::Continuous)},
                        {QStringLiteral("label"), QStringLiteral("Continuous")}}};
}

QString GeneralSettingsModel::dictationMode() const
{
    // Push to Talk is reported once AppState is gone.
    return rawValue(m_state ? m_state->dictationMode() : DictationMode::PushToTalk);
}

void GeneralSettingsModel::setDictationMode(const QString& raw)
{
    if (m_state)
        m_state->setDictationMode(dictationModeFromRaw(raw));
}

QVariantList GeneralSettingsModel::languages() const
{
    QVariantList list;
    // needsDownload asks AppState once per catalogue language through isReady.
    for (const LanguageInfo& info : LanguageCatalog::allLanguages()) {
        list.append(QVariantMap{
            {QStringLiteral("code"), info.code},
            {QStringLiteral("label"), info.name + QStringLiteral(" \u2014 ") + info.nativeName},
            {QStringLiteral("needsDownload"), !isReady(info.code)},
        });
    }
    return list;
}

QString GeneralSettingsModel::usingModelCaption() const
{
    if (!m_state || !m_state->loadedModelId())
        return {};
    // A loaded id that the catalogue does not know gives an empty caption, the same as no loaded
    // model.
    const std::optional<ModelInfo> model = ModelCatalog::model(*m_state->loadedModelId());
    return model ? QStringLiteral("Using ") + model->name : QString();
}

bool GeneralSettingsModel::grammarCorrection() const { return m_state && m_state->isGrammarCorrectionEnabled(); }

void GeneralSettingsModel::setGrammarCorrection(bool on)
{
    if (m_state)
        m_state->setIsGrammarCorrectionEnabled(on);
}

bool GeneralSettingsModel::textNormalization() const { return m_state && m_state->isTextNormalizationEnabled(); }

void GeneralSettingsModel::setTextNormalization(bool on)
{
    if (m_state)
        m_state->setIsTextNormalizationEnabled(on);
}

bool GeneralSettingsModel::showsGrammarHint() const
{
    if (!m_state || !m_state->isGrammarCorrectionEnabled())
        return false;
    const std::optional<LanguageInfo> info = LanguageCatalog::language(m_state->selectedLanguage());
    // The hint also shows when the selected language is missing from the catalogue, not only when
    // it lacks grammar correction.
    return !info || !info->supportsGrammarCorrection;
}

void GeneralSettingsModel::chooseLanguage(const QString& code)
{
    if (!m_state)
        return;
    // For a ready language the picker moves first, then the store; the selectedLanguageChanged
    // relay then sets the same code again, which the equality check in setPickerSelection turns
    // into a no-op.
    if (isReady(code)) {
        setPickerSelection(code);
        m_state->setSelectedLanguage(code);
        return;
    }
    // The picker returns to the language in force, which stays: a language
    // is stored only when the user picks one a usable model can transcribe.
    setPickerSelection(code);
    setPickerSelection(m_state->selectedLanguage());
    // Only one sheet is asked for at a time: an unready pick while one is pending is ignored, and
    // so is a code the catalogue lacks.
    if (!m_downloadSheetLanguage.isEmpty() || !LanguageCatalog::language(code))
        return;
    m_downloadSheetLanguage = code;
    emit downloadSheetLanguageChanged();
}

void GeneralSettingsModel::downloadSheetClosed()
{
    // Closing when no sheet was asked for emits nothing.
    if (m_downloadSheetLanguage.isEmpty())
        return;
    m_downloadSheetLanguage.clear();
    emit downloadSheetLanguageChanged();
}

bool GeneralSettingsModel::isReady(const QString& code) const
{
    // False once AppState is gone, so every language then reads as needing a download.
    return m_state && m_state->hasDownloadedModelSupportingLanguage(code);
}

void GeneralSettingsModel::setPickerSelection(const QString& code)
{
    // An unchanged code emits nothing.
    if (code == m_pickerSelection)
        return;
    m_pickerSelection = code;
    emit pickerSelectionChanged();
}

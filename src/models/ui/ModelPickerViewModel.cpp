/*
 * Turns the app's mirrored state into what the picker's QML reads: badge text and colour, model
 * cards, language rows and download rows, each recomputed on every read from the catalogue and the
 * inputs. Every input setter ignores an unchanged value and otherwise emits inputsChanged, which
 * notifies all derived properties at once. User actions arrive through the invokable methods and
 * leave as request signals. The pending cloud confirmation and the picker's language selection are
 * held here with their own signals, and the picker is kept on a language some usable model
 * accepts.
 */
#include "models/ui/ModelPickerViewModel.h"

#include "base/records/LanguageCatalog.h"
#include "models/LanguageSupport.h"
#include "models/records/ByteCountText.h"
#include "models/records/CloudTranscriptionProvider.h"
#include "models/records/ModelCatalog.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

// Cloud model ids get their provider's display name; any other id, unknown ones included, gets the
// fallback.
QString providerDisplayName(const QString& modelId, const QString& fallback)
{
    if (const auto provider = CloudTranscriptionProviders::forModel(modelId))
        return displayName(*provider);
    return fallback;
}

}  // namespace

ModelPickerViewModel::ModelPickerViewModel(QObject* parent) : QObject(parent) {}

void ModelPickerViewModel::setLoadedModelId(const QString& id)
{
    if (id == m_loadedModelId)
        return;
    m_loadedModelId = id;
    Q_EMIT inputsChanged();
}

void ModelPickerViewModel::setLoadingModelId(const QString& id)
{
    if (id == m_loadingModelId)
        return;
    m_loadingModelId = id;
    Q_EMIT inputsChanged();
}

void ModelPickerViewModel::setSelectedLanguage(const QString& code)
{
    if (code == m_selectedLanguage)
        return;
    m_selectedLanguage = code;
    Q_EMIT inputsChanged();
    // The picker follows the stored language only while the popover is shown; popoverOpened
    // catches up otherwise.
    if (m_popoverShown)
        followSelectedLanguage();
}

void ModelPickerViewModel::setDictating(bool dictating)
{
    if (dictating == m_dictating)
        return;
    m_dictating = dictating;
    Q_EMIT inputsChanged();
}

void ModelPickerViewModel::setDownloadedModelIds(const QStringList& ids)
{
    if (ids == m_downloadedModelIds)
        return;
    m_downloadedModelIds = ids;
    Q_EMIT inputsChanged();
}

void ModelPickerViewModel::setCloudProvidersWithKeys(const QStringList& providers)
{
    if (providers == m_providersWithKeys)
        return;
    m_providersWithKeys = providers;
    Q_EMIT inputsChanged();
}

void ModelPickerViewModel::setThemeColor(const QColor& color)
{
    if (color == m_themeColor)
        return;
    m_themeColor = color;
    Q_EMIT inputsChanged();
}

void ModelPickerViewModel::setDownloadProgress(const QVariantMap& progress)
{
    if (progress == m_downloadProgress)
        return;
    m_downloadProgress = progress;
    Q_EMIT inputsChanged();
}

void ModelPickerViewModel::setChosenModelWithoutKey(const QString& modelId, const QString& notice)
{
    // Both values are compared, so a change of the notice alone still notifies.
    if (modelId == m_keylessModelId && notice == m_keylessNotice)
        return;
    m_keylessModelId = modelId;
    m_keylessNotice = notice;
    Q_EMIT inputsChanged();
}

// --- Badge ----------------------------------------------------------------------

QString ModelPickerViewModel::badgeText() const
{
    // An unknown or empty loaded id shows "No model"; an unknown language code is shown raw.
    const auto model = ModelCatalog::model(m_loadedModelId);
    const auto language = LanguageCatalog::language(m_selectedLanguage);
    return (model ? model->name : QStringLiteral("No model")) + QStringLiteral(" · ") +
           (language ? language->name : m_selectedLanguage);
}

QColor ModelPickerViewModel::statusColor() const
{
    // Loading outranks everything: orange even while another model is still loaded; red only when
    // nothing is loaded and nothing loads.
    if (!m_loadingModelId.isEmpty())
        return QColor(QStringLiteral("orange"));
    if (m_loadedModelId.isEmpty())
        return QColor(QStringLiteral("red"));
    return m_themeColor;
}

bool ModelPickerViewModel::isCloudActive() const
{
    const auto model = ModelCatalog::model(m_loadedModelId);
    return model && model->runtime == ModelRuntime::cloudTranscription;
}

QString ModelPickerViewModel::cloudTooltip() const
{
    if (!isCloudActive())
        return {};
    return QStringLiteral("Cloud transcription is active. Recorded audio is sent to %1.")
        .arg(providerDisplayName(m_loadedModelId, QStringLiteral("the cloud provider")));
}

// --- Models ---------------------------------------------------------------------

bool ModelPickerViewModel::hasCloudApiKey(const ModelInfo& model) const
{
    const auto provider = CloudTranscriptionProviders::forModel(model.id);
    // Providers are matched by their raw value, so cloudProvidersWithKeys must hold raw values,
    // not display names.
    return provider && m_providersWithKeys.contains(toRawValue(*provider));
}

QList<ModelInfo> ModelPickerViewModel::readyModels() const
{
    QList<ModelInfo> ready;
    for (const ModelInfo& model : ModelCatalog::allModels()) {
        // This check applies to cloud models too: a cloud model missing from the downloaded ids is
        // never listed.
        if (!m_downloadedModelIds.contains(model.id))
            continue;
        // A keyless cloud model stays listed while it is loaded or is the chosen keyless one, so
        // the current choice never drops off the cards.
        if (model.runtime == ModelRuntime::cloudTranscription && model.id != m_loadedModelId
            && model.id != m_keylessModelId && !hasCloudApiKey(model))
            continue;
        ready.append(model);
    }
    return ready;
}

QString ModelPickerViewModel::modelSubtitle(const ModelInfo& model) const
{
    const QString size = modelSizeText(model.sizeBytes);
    // Without a key, the description is replaced by the key hint.
    if (model.runtime != ModelRuntime::cloudTranscription || hasCloudApiKey(model))
        return size + QStringLiteral(" · ") + model.description;
    return size + QStringLiteral(" · API key required");
}

bool ModelPickerViewModel::isCardEnabled(const QString& modelId) const
{
    // No card is enabled while any model loads or dictation runs, and the loaded model's card
    // never is.
    return modelId != m_loadedModelId && m_loadingModelId.isEmpty() && !m_dictating;
}

QVariantList ModelPickerViewModel::cards() const
{
    QVariantList cards;
    for (const ModelInfo& model : readyModels()) {
        const bool active = model.id == m_loadedModelId;
        // busy does not depend on the card; only inactive cards are dimmed by it.
        const bool busy = !m_loadingModelId.isEmpty() || m_dictating;
        cards.append(QVariantMap{
            {QStringLiteral("modelId"), model.id},
            {QStringLiteral("name"), model.name},
            {QStringLiteral("subtitle"), modelSubtitle(model)},
            {QStringLiteral("isCloud"), model.runtime == ModelRuntime::cloudTranscription},
            {QStringLiteral("active"), active},
            {QStringLiteral("keyMissing"), model.id == m_keylessModelId},
            {QStringLiteral("loading"), model.id == m_loadingModelId},
            {QStringLiteral("dimmed"), !active && busy},
            {QStringLiteral("enabled"), isCardEnabled(model.id)},
            {QStringLiteral("tooltip"),
             !active && m_dictating ? QStringLiteral("Stop dictation to switch models") : QString()},
        });
    }
    return cards;
}

QVariantList ModelPickerViewModel::downloads() const
{
    QVariantList rows;
    for (const ModelInfo& model : ModelCatalog::allModels()) {
        if (!m_downloadProgress.contains(model.id))
            continue;
        // Clamped so stray values still read 0 to 100; a non-numeric value reads as 0. Example:
        // 0.257 gives floor(25.7) = "25%", 1.4 gives "100%". Ids not in the catalogue get no row.
        const double progress = std::clamp(m_downloadProgress.value(model.id).toDouble(), 0.0, 1.0);
        rows.append(QVariantMap{
            {QStringLiteral("modelId"), model.id},
            {QStringLiteral("name"), model.name},
            {QStringLiteral("progress"), progress},
            {QStringLiteral("percent"), QString::number(int(std::floor(progress * 100.0))) + QLatin1Char('%')},
        });
    }
    return rows;
}

QString ModelPickerViewModel::keyNotice() const
{
    return m_keylessNotice;
}

void ModelPickerViewModel::selectModel(const QString& modelId)
{
    const auto model = ModelCatalog::model(modelId);
    // Unknown ids and disabled cards are ignored, so tapping the active card does nothing.
    if (!model || !isCardEnabled(modelId))
        return;
    if (model->runtime != ModelRuntime::cloudTranscription) {
        Q_EMIT loadRequested(modelId);
    } else if (hasCloudApiKey(*model)) {
        // A keyed cloud model is not loaded yet; it waits here until confirmCloudModel emits the
        // load.
        m_cloudModelForConfirmation = modelId;
        Q_EMIT confirmationChanged();
    } else {
        Q_EMIT speechSettingsRequested(modelId, QStringLiteral("Add a %1 API key in Settings > Speech > Cloud Speech.")
                                           .arg(providerDisplayName(modelId, QStringLiteral("cloud speech"))));
    }
}

QString ModelPickerViewModel::confirmationTitle() const
{
    const auto model = ModelCatalog::model(m_cloudModelForConfirmation);
    return QStringLiteral("Use %1?").arg(model ? model->name : QStringLiteral("Cloud Model"));
}

QString ModelPickerViewModel::confirmationMessage() const
{
    return QStringLiteral("Recorded audio will be sent to %1 for transcription.")
        .arg(providerDisplayName(m_cloudModelForConfirmation, QStringLiteral("the selected provider")));
}

void ModelPickerViewModel::confirmCloudModel()
{
    // Cleared and announced before the load request so the dialog closes first; with nothing
    // pending, no load is requested.
    const QString held = std::exchange(m_cloudModelForConfirmation, QString());
    Q_EMIT confirmationChanged();
    if (!held.isEmpty())
        Q_EMIT loadRequested(held);
}

void ModelPickerViewModel::cancelCloudModel()
{
    m_cloudModelForConfirmation.clear();
    Q_EMIT confirmationChanged();
}

// --- Languages ------------------------------------------------------------------

bool ModelPickerViewModel::hasReadyModelFor(const QString& language) const
{
    for (const ModelInfo& model : ModelCatalog::allModels()) {
        // A cloud model counts only while loaded, not for being downloaded or having a key; an
        // on-device model counts once downloaded.
        const bool usable = model.runtime == ModelRuntime::cloudTranscription ? model.id == m_loadedModelId
                                                                              : m_downloadedModelIds.contains(model.id);
        if (usable && LanguageSupport::supports(model, language))
            return true;
    }
    return false;
}

QString ModelPickerViewModel::readyLanguage(const QString& language) const
{
    if (hasReadyModelFor(language))
        return language;
    // Fallback: the first catalogue language with a ready model, then "en" even if no model
    // accepts it.
    for (const LanguageInfo& info : LanguageCatalog::allLanguages()) {
        if (hasReadyModelFor(info.code))
            return info.code;
    }
    return QStringLiteral("en");
}

QVariantList ModelPickerViewModel::languages() const
{
    QVariantList list;
    for (const LanguageInfo& info : LanguageCatalog::allLanguages()) {
        list.append(QVariantMap{
            {QStringLiteral("code"), info.code},
            {QStringLiteral("label"), info.name + QStringLiteral(" — ") + info.nativeName},
            {QStringLiteral("needsDownload"), !hasReadyModelFor(info.code)},
        });
    }
    return list;
}

void ModelPickerViewModel::setPickerSelection(const QString& code)
{
    if (code == m_pickerSelection)
        return;
    m_pickerSelection = code;
    Q_EMIT selectionChanged();
}

void ModelPickerViewModel::chooseLanguage(const QString& code)
{
    setPickerSelection(code);
    // A ready language becomes the return point for later unready choices and is stored.
    if (hasReadyModelFor(code)) {
        m_lastReadySelection = code;
        Q_EMIT languageChosen(code);
        return;
    }
    // At most one sheet is requested until downloadSheetClosed or popoverOpened clears the held
    // code; unknown codes only move the picker.
    if (m_languageForDownloadSheet.isEmpty() && LanguageCatalog::language(code)) {
        m_languageForDownloadSheet = code;
        // The code is held before the nested call, so if the last ready selection is itself
        // unready the nested call cannot ask for a second sheet and recursion stops there.
        Q_EMIT downloadSheetRequested(code);
        // Returning the picker is itself a change the picker handles.
        if (m_pickerSelection != m_lastReadySelection)
            chooseLanguage(m_lastReadySelection);
    }
}

void ModelPickerViewModel::followSelectedLanguage()
{
    const QString code = m_selectedLanguage;
    if (m_pickerSelection != code)
        chooseLanguage(code);
    // Overrides what chooseLanguage recorded: the stored code when ready, else the fallback from
    // readyLanguage.
    m_lastReadySelection = readyLanguage(code);
}

void ModelPickerViewModel::popoverOpened()
{
    m_popoverShown = true;
    // Reset to "en" first, so an "en" stored language runs no chooseLanguage and any other one
    // passes through the picker's handling.
    m_pickerSelection = QStringLiteral("en");
    m_lastReadySelection = QStringLiteral("en");
    m_languageForDownloadSheet.clear();
    m_cloudModelForConfirmation.clear();
    Q_EMIT confirmationChanged();
    followSelectedLanguage();
    // Emitted unconditionally because the selection was assigned directly above, bypassing
    // setPickerSelection.
    Q_EMIT selectionChanged();
}

// Clearing lets the next unready language request a sheet again.
void ModelPickerViewModel::downloadSheetClosed() { m_languageForDownloadSheet.clear(); }

// Only stops following the stored language; the rest of the popover state is reset on the next
// open.
void ModelPickerViewModel::popoverClosed() { m_popoverShown = false; }

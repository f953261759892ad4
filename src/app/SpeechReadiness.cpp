/*
 * Works out whether dictation has a speech model and builds the sentences the app shows when it
 * has none. speechReadiness looks only at the loaded model id and the set-up state's kind.
 * noSpeechModelAdvice chooses between a general hint and a failure hint, and after a failed first
 * download it appends modelFileByHandAdvice, which asks the model manager where a hand-placed file
 * belongs. chosenCloudModelWithoutKey picks the loaded model, else the selected one, and tests its
 * provider against the state's two key sets; the returned struct turns that answer into text.
 */
#include "app/SpeechReadiness.h"

#include "app/AppState.h"
#include "app/ProviderKeyPresence.h"
#include "models/ModelManaging.h"
#include "models/records/CloudTranscriptionProvider.h"
#include "models/records/ModelCatalog.h"
#include "models/records/ModelSetupState.h"

#include <QDir>
#include <QFileInfo>

SpeechReadiness speechReadiness(const AppState& state)
{
    // A non-empty loaded id wins over any set-up state, so a model that is loaded while another
    // downloads still reads as ready.
    if (state.loadedModelId().has_value() && !state.loadedModelId()->isEmpty())
        return SpeechReadiness::ready;
    // Every other kind lands on noModel, including failed, idle, and a ready kind whose loaded id
    // is missing or empty.
    const ModelSetupState::Kind kind = state.modelSetupState().kind();
    if (kind == ModelSetupState::Kind::downloading || kind == ModelSetupState::Kind::loading)
        return SpeechReadiness::settingUp;
    return SpeechReadiness::noModel;
}

QString noSpeechModelAdvice(const AppState& state)
{
    const ModelSetupState& setup = state.modelSetupState();
    // Only a failed set-up gets the failure wording; idle and other kinds get the plain
    // download-or-cloud hint.
    if (setup.kind() == ModelSetupState::Kind::failed) {
        QString advice = QStringLiteral("Dictation needs a speech model, and setting one up did not succeed. Mend what "
                                        "stopped it, then retry, or choose another model in Settings \u2192 Speech.");
        // The first download failed, offline perhaps: the file can come another way.
        if (const ModelManaging* models = state.services().modelManager;
            models && setup.hasNoModelDownloaded() && !setup.failedDownloadModelId().isEmpty()) {
            // An empty answer (a model with no single file) leaves the advice without the by-hand
            // sentence.
            const QString byHand = modelFileByHandAdvice(*models, setup.failedDownloadModelId());
            if (!byHand.isEmpty())
                advice += u' ' + byHand;
        }
        return advice;
    }
    return QStringLiteral("Dictation needs a speech model: download one, or choose a cloud model in "
                          "Settings \u2192 Speech.");
}

QString modelFileByHandAdvice(const ModelManaging& models, const QString& modelId)
{
    const std::optional<QString> place = models.placeForFileByHand(modelId);
    if (!place)
        return {};
    const QFileInfo file(*place);
    // The folder of the place, not the file itself, is named; the file name is given separately in
    // the message.
    QString folder = QDir::cleanPath(file.absolutePath());
    // Shown as the user would type it.
    const QString home = QDir::cleanPath(QDir::homePath());
    // Only a strict subfolder of home is shortened, e.g. home "/home/a" and folder
    // "/home/a/models" gives "~/models"; a folder equal to home stays in full.
    if (folder.startsWith(home + u'/'))
        folder = u'~' + folder.mid(home.size());
    return QStringLiteral("Without the network, copy %1 from another machine into %2/ and download again: Wendle "
                          "takes the file from there.")
        .arg(file.fileName(), folder);
}

QString ChosenCloudModelWithoutKey::problem() const
{
    // A key the keyring held back gets the unlock wording, because a key may already be stored.
    if (keyUnanswered) {
        return modelName + QStringLiteral(" is the chosen model. ") + ProviderKeyPresence::unansweredText(providerName)
               + QStringLiteral(": unlock the keyring to use it.");
    }
    return modelName + QStringLiteral(" is the chosen model, but no ") + providerName
           + QStringLiteral(" API key is stored.");
}

QString ChosenCloudModelWithoutKey::problemAndRemedy(const QString& whereTheKeyGoes) const
{
    // No remedy is appended when the keyring held the key back, since adding a key would not help.
    return keyUnanswered ? problem() : problem() + u' ' + whereTheKeyGoes;
}

std::optional<ChosenCloudModelWithoutKey> chosenCloudModelWithoutKey(const AppState& state)
{
    const std::optional<QString>& loaded = state.loadedModelId();
    // A loaded id that is missing or empty falls back to the selected id.
    const QString chosen = loaded && !loaded->isEmpty() ? *loaded : state.selectedModelId();
    const std::optional<ModelInfo> model = ModelCatalog::model(chosen);
    // An id unknown to the catalog, or an on-device runtime, means there is no cloud key problem
    // to report.
    if (!model || model->runtime != ModelRuntime::cloudTranscription)
        return std::nullopt;
    const std::optional<CloudTranscriptionProvider> provider = CloudTranscriptionProviders::forModel(model->id);
    // A provider found in the with-keys set clears the problem. An unknown provider never does, so
    // its model is always reported.
    if (provider && state.cloudProvidersWithKeys().count(*provider) > 0)
        return std::nullopt;
    // keyUnanswered is true only for a known provider listed as unanswered; otherwise the struct
    // reads as "no key stored".
    return ChosenCloudModelWithoutKey{model->id, model->name,
                                      provider ? displayName(*provider) : QStringLiteral("cloud speech"),
                                      provider && state.cloudProvidersKeyUnanswered().count(*provider) > 0};
}

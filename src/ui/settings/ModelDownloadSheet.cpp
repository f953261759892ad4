/*
 * Builds the sheet's row maps from the catalogue's models for one language together with
 * AppState's downloaded ids and download progress, and keeps a fixed list of ListRow objects in
 * step with them. download starts the runDownload coroutine with a fresh cancellation token, and
 * cancel raises that token and closes. runDownload holds only QPointers to the sheet and to
 * AppState, so it can finish after the sheet is gone and still update AppState.
 */
#include "ui/settings/ModelDownloadSheet.h"

#include "app/AppState.h"
#include "base/ErrorDescription.h"
#include "cloud/CancellationToken.h"
#include "models/LanguageSupport.h"
#include "models/ModelManaging.h"
#include "models/records/ByteCountText.h"
#include "models/records/ModelCatalog.h"
#include "ui/settings/ModelStateUpdates.h"

namespace {

QList<ModelInfo> modelsFor(const QString& code) { return ModelCatalog::models(code, LanguageSupport::recogniserCode); }

}  // namespace

ModelDownloadSheet::ModelDownloadSheet(AppState& state, LanguageInfo language, QObject* parent)
    : QObject(parent), m_state(&state), m_language(std::move(language))
{
    for (auto signal : {&AppState::downloadedModelIdsChanged, &AppState::modelDownloadProgressChanged})
        connect(&state, signal, this, &ModelDownloadSheet::refreshRows);
    // The rows are made once, so their number is the catalogue's count at construction; later
    // refreshes only refill them.
    m_rowItems = makeRows(rows(), this);
}

void ModelDownloadSheet::refreshRows()
{
    assignRows(m_rowItems, rows());
    emit rowsChanged();
}

QString ModelDownloadSheet::title() const { return QStringLiteral("Download a model for ") + m_language.name; }

QString ModelDownloadSheet::subtitle() const
{
    return QStringLiteral("Choose a model to enable ") + m_language.name + QStringLiteral(" transcription.");
}

QVariantList ModelDownloadSheet::rows() const
{
    QVariantList rows;
    if (!m_state)
        return rows;
    const QList<ModelInfo> models = modelsFor(m_language.code);
    for (const ModelInfo& model : models) {
        QVariantMap row{
            {QStringLiteral("id"), model.id},
            {QStringLiteral("name"), model.name},
            {QStringLiteral("detail"), modelSizeText(model.sizeBytes) + QStringLiteral(" \u00B7 ") + model.description},
            {QStringLiteral("recommended"), model.id == models.first().id},
            {QStringLiteral("progress"), 0.0},
        };
        // The action is chosen in order: a model on disk gets "use", this sheet's download with
        // progress reported gets "progress", this sheet's download with no progress yet gets
        // "spinner", and anything else gets "download".
        const bool downloading = m_downloadingModelId == model.id;
        const auto progress = m_state->modelDownloadProgress().constFind(model.id);
        if (m_state->downloadedModelIds().contains(model.id)) {
            row.insert(QStringLiteral("action"), QStringLiteral("use"));
        } else if (downloading && progress != m_state->modelDownloadProgress().cend()) {
            row.insert(QStringLiteral("action"), QStringLiteral("progress"));
            row.insert(QStringLiteral("progress"), *progress);
        } else if (downloading) {
            row.insert(QStringLiteral("action"), QStringLiteral("spinner"));
        } else {
            row.insert(QStringLiteral("action"), QStringLiteral("download"));
        }
        rows.append(row);
    }
    return rows;
}

void ModelDownloadSheet::useModel(const QString& modelId)
{
    Q_UNUSED(modelId)  // the state picks the best model on disk for the language
    if (m_state)
        m_state->setSelectedLanguage(m_language.code);
    emit closeRequested();
}

void ModelDownloadSheet::download(const QString& modelId)
{
    const std::optional<ModelInfo> model = ModelCatalog::model(modelId);
    // Ignored while this sheet already downloads, for an id the catalogue lacks, or once AppState
    // is gone.
    if (m_downloadingModelId || !model || !m_state)
        return;
    // A new start clears the previous failure.
    if (!m_downloadError.isEmpty()) {
        m_downloadError.clear();
        emit downloadErrorChanged();
    }
    m_downloadingModelId = modelId;
    // The row switches to the spinner before any progress arrives.
    refreshRows();
    m_downloadCancel = std::make_shared<CancellationToken>();
    // QCoro::connect starts the task with an empty continuation tied to this object; its result is
    // not used.
    QCoro::connect(runDownload(*model, m_downloadCancel), this, [] {});
}

void ModelDownloadSheet::cancel()
{
    // Cancel with no download running only closes.
    if (m_downloadCancel) {
        m_downloadCancel->cancel();
        // The row would otherwise show the last fraction, without a button,
        // until the next start.
        if (m_state && m_downloadingModelId)
            dropDownloadProgress(*m_state, *m_downloadingModelId);
    }
    emit closeRequested();
}

QCoro::Task<void> ModelDownloadSheet::runDownload(ModelInfo model, std::shared_ptr<CancellationToken> cancel)
{
    // The coroutine resumes after the transfer, when either object may be gone, so both are held
    // as QPointers and checked before use.
    QPointer<ModelDownloadSheet> self(this);
    QPointer<AppState> state = m_state;
    const QString language = m_language.code;
    ModelManaging* manager = state->services().modelManager;
    std::optional<QString> failure;
    if (!manager) {
        failure = QStringLiteral("No speech model manager is available.");
    } else {
        try {
            // Progress is written into AppState under the model's id, and the same token lets the
            // manager stop.
            QCoro::Task<void> transfer = manager->downloadModel(model.id, progressInto(state, model.id, cancel), cancel);
            co_await std::move(transfer);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
    }
    // Whatever ends after Cancel changes nothing.
    if (cancel->isCancelled() || !state)
        co_return;
    if (failure) {
        // A failure drops the progress, shows the error on the sheet if it still exists, and sets
        // AppState's last error.
        dropDownloadProgress(*state, model.id);
        if (self)
            self->downloadEnded(failure);
        state->setLastError(QStringLiteral("Failed to download ") + model.name + QStringLiteral(": ") + *failure);
        co_return;
    }
    // On success the downloaded list is reloaded from the manager before the language switches, so
    // the selection can find the new model on disk; the sheet, if it still exists, then closes.
    refreshDownloadedModels(*state, *manager);
    dropDownloadProgress(*state, model.id);
    state->setSelectedLanguage(language);
    if (self) {
        self->downloadEnded(std::nullopt);
        emit self->closeRequested();
    }
}

void ModelDownloadSheet::downloadEnded(const std::optional<QString>& failure)
{
    // The id is cleared before the refresh so the row leaves the spinner or progress state.
    m_downloadingModelId.reset();
    refreshRows();
    if (failure) {
        m_downloadError = *failure;
        emit downloadErrorChanged();
    }
}

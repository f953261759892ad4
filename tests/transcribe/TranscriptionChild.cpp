// A separate app process that transcribes one file through the queue over
// the real model manager and Whisper engine, for the tests that kill it.
// Arguments: mode ("run", or "stall-after" N: recognise N chunks, then hang),
// defaults store, scratch folder, model hub address, media file.
// Prints "chunk <start seconds>" as each chunk goes to the recogniser and
// "done" once the queue is idle.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "transcribe/FileTranscriptionService.h"
#include "transcribe/support/WhisperSetup.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

#include <cstdio>

namespace {

// Passes every call to the real manager; file chunks after the allowed
// number never come back.
class StallingModels final : public ModelManaging {
public:
    StallingModels(ModelManaging& inner, std::optional<int> allowed) : m_inner(inner), m_allowed(allowed) { m_never.start(); }

    QCoro::Task<QList<FileTranscriptionSegment>> transcribeFile(AudioSamples audio, std::optional<QString> language,
                                                                std::optional<PromptTokens> tokens, double start) override
    {
        std::printf("chunk %.3f\n", start);
        std::fflush(stdout);
        if (m_allowed && m_calls++ >= *m_allowed) {
            QFuture<void> never = m_never.future();
            co_await never;
        }
        co_return co_await m_inner.transcribeFile(std::move(audio), std::move(language), std::move(tokens), start);
    }

    QCoro::Task<void> loadModel(QString id, DownloadProgress p) override { return m_inner.loadModel(std::move(id), std::move(p)); }
    void unloadModel() override { m_inner.unloadModel(); }
    QCoro::Task<void> downloadModel(QString id, DownloadProgress p, std::shared_ptr<CancellationToken> c) override
    {
        return m_inner.downloadModel(std::move(id), std::move(p), std::move(c));
    }
    bool isModelDownloaded(const QString& id) const override { return m_inner.isModelDownloaded(id); }
    QStringList downloadedModels() const override { return m_inner.downloadedModels(); }
    QStringList downloadedLocalModels() const override { return m_inner.downloadedLocalModels(); }
    QCoro::Task<std::optional<QString>> loadedCloudModelKeyProblem() override
    {
        return m_inner.loadedCloudModelKeyProblem();
    }
    std::optional<QString> loadedModelId() const override { return m_inner.loadedModelId(); }
    QSet<QString> activeDownloads() const override { return m_inner.activeDownloads(); }
    QHash<QString, QString> downloadErrors() const override { return m_inner.downloadErrors(); }
    QCoro::Task<QString> transcribeLive(AudioSamples a, std::optional<QString> l, std::optional<PromptTokens> t,
                                        RecognitionCancel c = {}) override
    {
        return m_inner.transcribeLive(std::move(a), std::move(l), std::move(t), std::move(c));
    }
    std::optional<PromptTokens> tokenizeDictionary(const PersonalDictionary& d) override { return m_inner.tokenizeDictionary(d); }
    int lastVocabularyBiasCorrectionCount() const override { return m_inner.lastVocabularyBiasCorrectionCount(); }
    bool liveDictationWaiting() const override { return m_inner.liveDictationWaiting(); }
    bool isFileTranscribing() const override { return m_inner.isFileTranscribing(); }
    QCoro::Task<void> setupVocabularyBiasing(PersonalDictionary d) override { return m_inner.setupVocabularyBiasing(std::move(d)); }
    QCoro::Task<void> reconfigureVocabularyBiasing(PersonalDictionary d) override
    {
        return m_inner.reconfigureVocabularyBiasing(std::move(d));
    }
    void tearDownVocabularyBiasing() override { m_inner.tearDownVocabularyBiasing(); }
    QCoro::Task<void> prepareDiarizer() override { return m_inner.prepareDiarizer(); }
    QCoro::Task<QList<SpeakerTurn>> diarize(QString path) override { return m_inner.diarize(std::move(path)); }
    void cleanupDiarizer() override { m_inner.cleanupDiarizer(); }

private:
    ModelManaging& m_inner;
    std::optional<int> m_allowed;
    int m_calls = 0;
    QPromise<void> m_never;
};

// The app keeps the record of a downloaded model in its store. This child
// keeps the manager's records in a file beside its store instead, so that a
// later run knows the model an earlier (killed) one downloaded, as the app
// would: a generated test model is far smaller than the catalogue's, and a
// file found without its record is checked against the catalogue.
QVariantMap readModelRecords(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
}

void writeModelRecords(const QString& path, const QVariantMap& records)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(QJsonObject::fromVariantMap(records)).toJson());
}

QCoro::Task<void> run(AppState& state, FileTranscriptionService& service, ModelManaging& models, QString media,
                      const QVariantMap& modelRecords, QString modelRecordsPath)
{
    co_await models.loadModel(QStringLiteral("whisper-tiny.en"), {});
    writeModelRecords(modelRecordsPath, modelRecords);
    service.setup(&state);
    if (state.fileTranscriptions().isEmpty()) {
        QCoro::Task<FileTranscriptionService::EnqueueOutcome> adding =
            service.enqueue(media, QStringLiteral("en"), false, AnalysisProfile::None);
        co_await std::move(adding);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7)
        return 2;
    const std::optional<int> allowed = args[1] == QLatin1String("stall-after") ? std::optional<int>(args[2].toInt()) : std::nullopt;
    const QString scratch = args[4];

    DefaultsStore store(args[3]);
    AppState::Options options;
    options.store = &store;
    options.personalDictionaryPath = QDir(scratch).filePath(QStringLiteral("dictionary.json"));
    options.documentsDirectory = QDir(scratch).filePath(QStringLiteral("Documents"));
    AppState state(std::move(options));

    const QString modelRecordsPath = QDir(scratch).filePath(QStringLiteral("model-records.json"));
    QVariantMap stored = readModelRecords(modelRecordsPath);
    auto manager = wendle::test::makeWhisperManager(args[5], QDir(scratch).filePath(QStringLiteral("Models")), stored);
    StallingModels models(*manager, allowed);
    FileTranscriptionDependencies deps;
    deps.models = &models;
    FileTranscriptionService service(std::move(deps));
    QObject::connect(&service, &FileTranscriptionService::processingChanged, &app, [&] {
        if (service.isProcessing())
            return;
        state.saveFileTranscriptionsNow();
        std::printf("done\n");
        std::fflush(stdout);
        app.quit();
    });
    QCoro::connect(run(state, service, models, args[6], stored, modelRecordsPath), &app, [] {});
    return app.exec();
}

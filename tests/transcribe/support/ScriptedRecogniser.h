#pragma once

// A model manager whose recogniser answers at once from a script: each chunk
// gives one segment naming where it starts and how long its audio is, so a
// test sees which chunks were recognised and with what audio.
#include "models/ModelManaging.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

namespace wendle::test {

class ScriptedRecogniser final : public ModelManaging {
public:
    struct Call {
        double chunkStartTime = 0;
        size_t samples = 0;
        std::optional<QString> language;
        std::optional<PromptTokens> promptTokens;
    };

    // --- the script ---
    std::optional<QString> loaded = QStringLiteral("whisper-tiny.en");
    // The text of a chunk; the default names its start second.
    std::function<QString(const Call&)> text = [](const Call& call) {
        return QStringLiteral("words at %1").arg(qRound(call.chunkStartTime));
    };
    std::optional<int> failOnCall;       // this call (from 0) throws
    bool unreadableTimes = false;        // segments come back with NaN times
    std::optional<PromptTokens> tokens;  // what tokenizeDictionary returns
    // While set, every recognition waits for it.
    std::shared_ptr<QPromise<void>> hold;
    // What the diarizer finds, or the error it throws.
    QList<SpeakerTurn> turns;
    std::optional<QString> diarizeFailure;

    // --- what happened ---
    QList<Call> calls;
    int diarizerPrepared = 0;
    int diarizerCleaned = 0;

    QCoro::Task<QList<FileTranscriptionSegment>> transcribeFile(AudioSamples audio, std::optional<QString> language,
                                                                std::optional<PromptTokens> promptTokens,
                                                                double chunkStartTime) override
    {
        const Call call{chunkStartTime, audio.size(), language, promptTokens};
        calls.append(call);
        if (hold) {
            QFuture<void> wait = hold->future();
            co_await wait;
        }
        if (failOnCall && *failOnCall == calls.size() - 1)
            throw std::runtime_error("The recogniser failed");
        const QString words = text(call);
        const double seconds = double(call.samples) / 16000.0;
        if (unreadableTimes)
            co_return QList<FileTranscriptionSegment>{{QUuid::createUuid(), std::nan(""), std::nan(""), words, words, std::nullopt}};
        co_return QList<FileTranscriptionSegment>{
            {QUuid::createUuid(), chunkStartTime, chunkStartTime + seconds, words, words, std::nullopt}};
    }

    std::optional<PromptTokens> tokenizeDictionary(const PersonalDictionary& dictionary) override
    {
        return dictionary.entries.isEmpty() ? std::nullopt : tokens;
    }
    std::optional<QString> loadedModelId() const override { return loaded; }

    // Nothing below is used by file transcription.
    QCoro::Task<void> loadModel(QString, DownloadProgress) override { co_return; }
    void unloadModel() override {}
    QCoro::Task<void> downloadModel(QString, DownloadProgress, std::shared_ptr<CancellationToken>) override { co_return; }
    bool isModelDownloaded(const QString&) const override { return true; }
    QStringList downloadedModels() const override { return {}; }
    QStringList downloadedLocalModels() const override { return {}; }
    QCoro::Task<std::optional<QString>> loadedCloudModelKeyProblem() override { co_return std::nullopt; }
    QSet<QString> activeDownloads() const override { return {}; }
    QHash<QString, QString> downloadErrors() const override { return {}; }
    QCoro::Task<QString> transcribeLive(AudioSamples, std::optional<QString>, std::optional<PromptTokens>,
                                        RecognitionCancel = {}) override
    {
        co_return QString();
    }
    int lastVocabularyBiasCorrectionCount() const override { return 0; }
    bool liveDictationWaiting() const override { return false; }
    bool isFileTranscribing() const override { return false; }
    QCoro::Task<void> setupVocabularyBiasing(PersonalDictionary) override { co_return; }
    QCoro::Task<void> reconfigureVocabularyBiasing(PersonalDictionary) override { co_return; }
    void tearDownVocabularyBiasing() override {}
    QCoro::Task<void> prepareDiarizer() override
    {
        ++diarizerPrepared;
        co_return;
    }
    QCoro::Task<QList<SpeakerTurn>> diarize(QString) override
    {
        if (diarizeFailure)
            throw std::runtime_error(diarizeFailure->toStdString());
        co_return turns;
    }
    void cleanupDiarizer() override { ++diarizerCleaned; }
};

}  // namespace wendle::test

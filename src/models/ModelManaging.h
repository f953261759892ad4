#pragma once

#include "models/records/SpeakerTurn.h"
#include "textproc/records/PersonalDictionary.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CancellationToken;
struct FileTranscriptionSegment;

// 16 kHz mono samples, the one audio shape every recogniser takes.
using AudioSamples = std::vector<float>;
using PromptTokens = QList<int>;
using DownloadProgress = std::function<void(double fraction)>;
// Raised from any thread to end a recognition nobody waits for any more;
// empty for one that always runs to its end.
using RecognitionCancel = std::shared_ptr<const std::atomic<bool>>;

// Bytes of a running model download received so far, and the file's size once
// the server has told it.
struct DownloadedBytes {
    qint64 received = 0;
    qint64 total = -1;
};

// The public operations of the model manager, the single owner of the speech
// engines. Dictation, the launch readiness routine, the file and meeting
// pipelines and the local API program against this, so they can be tested with
// a scripted manager. All calls are made on the main thread.
//
// Failures are thrown from the coroutines: a ModelError (models/ModelError.h)
// for the manager's own refusals, or the engine's, toolkit's or cloud client's
// error unchanged. Every one derives from std::exception with the user text as
// what().
class ModelManaging {
public:
    virtual ~ModelManaging() = default;

    // --- Loading and downloads -------------------------------------------------

    // Makes the model the loaded one; a local model whose files are missing is
    // fetched first, reporting 0..1 through `progress`. A failed load leaves
    // the model that was loaded before in place.
    virtual QCoro::Task<void> loadModel(QString modelId, DownloadProgress progress = {}) = 0;
    // Drops the loaded engine and the vocabulary biasing; the diarizer stays.
    virtual void unloadModel() = 0;
    // Fetches a model's files, reporting 0..1 on the main thread and 1.0 once
    // at success. Does not load the model. A raised `cancel` stops the
    // transfer; the download then throws ModelError downloadCancelled and
    // records neither the model nor a download error.
    virtual QCoro::Task<void> downloadModel(QString modelId, DownloadProgress progress,
                                            std::shared_ptr<CancellationToken> cancel = {}) = 0;

    virtual bool isModelDownloaded(const QString& modelId) const = 0;
    // Catalogue order; cloud models always count as downloaded.
    virtual QStringList downloadedModels() const = 0;
    virtual QStringList downloadedLocalModels() const = 0;
    // Why the loaded cloud model cannot take a dictation now, in words for the
    // user: its provider's key is missing, or the keyring did not answer when
    // it was read. None when the key is there or an on-device model is
    // loaded. A key whose presence is not known yet is read, off the calling
    // thread; a known one is answered at once.
    virtual QCoro::Task<std::optional<QString>> loadedCloudModelKeyProblem() = 0;
    // The models that can take a recognition now, in catalogue order: the
    // on-device ones whose files are present, and the cloud ones whose
    // provider's key is stored (keys not known yet are read, off the calling
    // thread; a keyring that does not answer counts as no key). A manager
    // that cannot read keys offers its on-device models only.
    virtual QCoro::Task<QStringList> usableModels()
    {
        QStringList local = downloadedLocalModels();
        co_return local;
    }

    virtual std::optional<QString> loadedModelId() const = 0;
    virtual QSet<QString> activeDownloads() const = 0;
    // Last download failure text per model id, until its next download starts.
    virtual QHash<QString, QString> downloadErrors() const = 0;
    // Whether that failure was a file already in the model's place that is
    // not the model: nothing was fetched.
    virtual bool refusedFileFoundInPlace(const QString& modelId) const
    {
        Q_UNUSED(modelId);
        return false;
    }
    // Where the model's file goes when it is put in place by hand (a machine
    // without the network): a download then takes it from there. None for a
    // model that is not one file (a cloud model, a converted checkpoint).
    virtual std::optional<QString> placeForFileByHand(const QString& modelId) const
    {
        Q_UNUSED(modelId);
        return std::nullopt;
    }
    // What a running download of the model has received, as of its last
    // progress report; none when nothing of it is being fetched.
    virtual std::optional<DownloadedBytes> downloadedBytes(const QString& modelId) const
    {
        Q_UNUSED(modelId);
        return std::nullopt;
    }

    // --- Live dictation -----------------------------------------------------------

    // One finished recording to text with the loaded model. Waits, without a
    // limit, for chunks that are already being recognised; while it runs no new
    // chunk starts. Near-silent audio gives the empty text even with nothing
    // loaded. `language` empty or "auto" lets the recogniser detect it.
    // Once `cancel` is raised (the one who asked is gone) the work ends
    // early: the wait with the empty text, a Whisper recognition at its next
    // token with an error; Parakeet and cloud recognitions run to their end.
    virtual QCoro::Task<QString> transcribeLive(AudioSamples audio, std::optional<QString> language,
                                                std::optional<PromptTokens> promptTokens,
                                                RecognitionCancel cancel = {}) = 0;
    // Whisper prompt tokens that steer recognition towards the dictionary's
    // words; nothing when no Whisper model is loaded or the dictionary is empty.
    virtual std::optional<PromptTokens> tokenizeDictionary(const PersonalDictionary& dictionary) = 0;
    // Replacements kept by vocabulary rescoring in the last live transcription.
    virtual int lastVocabularyBiasCorrectionCount() const = 0;

    // --- Sharing the recogniser ---------------------------------------------------

    // A live transcription is running or waiting for the recogniser.
    virtual bool liveDictationWaiting() const = 0;
    // At least one file or meeting chunk is being recognised.
    virtual bool isFileTranscribing() const = 0;

    // --- File and meeting chunks --------------------------------------------------

    // One chunk of a longer recording to timed segments on the recording's time
    // line (chunkStartTime is where the chunk's first sample lies, in seconds).
    // Yields to a waiting dictation; fails when the recogniser stays busy.
    virtual QCoro::Task<QList<FileTranscriptionSegment>> transcribeFile(AudioSamples audio,
                                                                        std::optional<QString> language,
                                                                        std::optional<PromptTokens> promptTokens,
                                                                        double chunkStartTime) = 0;

    // --- Vocabulary biasing (Parakeet dictation) ----------------------------------

    // After a local model was loaded: bias dictation towards the dictionary.
    // Never fails; a failure leaves dictation unbiased.
    virtual QCoro::Task<void> setupVocabularyBiasing(PersonalDictionary dictionary) = 0;
    // After the dictionary was saved.
    virtual QCoro::Task<void> reconfigureVocabularyBiasing(PersonalDictionary dictionary) = 0;
    virtual void tearDownVocabularyBiasing() = 0;

    // --- Speaker diarization ------------------------------------------------------

    // Each caller prepares, diarizes, then cleans up (also after a failure).
    // Concurrent callers share one preparation; the diarizer is released when
    // the last caller that prepared it has cleaned up.
    virtual QCoro::Task<void> prepareDiarizer() = 0;
    // Speaker turns of an audio file, sorted by start time, not yet merged.
    virtual QCoro::Task<QList<SpeakerTurn>> diarize(QString audioFilePath) = 0;
    virtual void cleanupDiarizer() = 0;
};

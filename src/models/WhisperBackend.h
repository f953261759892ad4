#pragma once

#include "models/ModelManaging.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class CancellationToken;

// What the model manager needs of the on-device Whisper engine, so that its
// rules (yielding, retries, clean-up) are tested against scripted results and
// run in the app on the real engine (LiveWhisperBackend).

// The per-call part of the decoding options; every other option is fixed by
// the backend (transcribe, temperature 0 with five 0.2 fallbacks, 224 sampled
// tokens, top-k 5, timestamps on, thresholds 2.4 / -1.0 / -1.5 / 0.6).
struct WhisperDecoding {
    std::optional<QString> language;  // none: detect
    std::optional<PromptTokens> promptTokens;
    // Raised: stop at the next token (WhisperFailure cancelled).
    RecognitionCancel cancel = {};
};

struct WhisperSegment {
    QString text;  // raw, special tokens included
    double start = 0.0;
    double end = 0.0;
    double noSpeechProb = 0.0;
    double avgLogProb = 0.0;
};

struct WhisperResult {
    QList<WhisperSegment> segments;
    QString language;  // given or detected
};

// A failure of the engine: loading, fetching or recognising.
class WhisperFailure : public std::runtime_error {
public:
    enum class Kind { invalidArgument, io, storageFull, badModel, network, badDownload, cancelled };

    WhisperFailure(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    // Case and payload, for diagnostics and error categories.
    QString description() const;

private:
    Kind m_kind;
};

// One loaded model. transcribe() blocks and may run on any thread, also
// several at once; a holder of the shared_ptr keeps the model alive.
class WhisperModel {
public:
    virtual ~WhisperModel() = default;
    virtual std::optional<QString> modelFolder() const = 0;
    // Throws WhisperFailure.
    virtual QList<WhisperResult> transcribe(const AudioSamples& samples, const WhisperDecoding& decoding) const = 0;
    // Token ids of a text; none when the model has no tokenizer.
    virtual std::optional<QList<int>> encode(const QString& text) const = 0;
    // The first id of the special-token range.
    virtual int specialTokenBegin() const = 0;
};

struct WhisperCreateRequest {
    QString variant;
    // Load from this folder; without one the variant is fetched first.
    std::optional<QString> modelFolder;
    // Throw away the fetched copy of the variant and fetch it again (a copy
    // that failed to load is corrupt or partial).
    bool refetch = false;
    // Raised: abandon a running fetch (WhisperFailure cancelled).
    std::shared_ptr<CancellationToken> cancel;
    // Bytes of the model file received so far and its size (-1 while the
    // server has not told it); called on a worker thread while a fetch runs.
    std::function<void(qint64 received, qint64 total)> bytesReceived;
};

// A file already where a fetch of a variant would put it, and the checksum the
// variant's publisher lists (empty when none).
struct WhisperStoredCopy {
    QString path;
    QString sha1;
};

class WhisperBackend {
public:
    virtual ~WhisperBackend() = default;
    // The file a fetch of the variant would find in place instead of fetching;
    // none when there is none (or the backend keeps no copies).
    virtual std::optional<WhisperStoredCopy> storedCopy(const QString& variant) const
    {
        Q_UNUSED(variant);
        return std::nullopt;
    }
    // Where a fetch of the variant would put its file, and so where a copy
    // put there by hand is found; none when the backend keeps no copies.
    virtual std::optional<QString> placeOfCopy(const QString& variant) const
    {
        Q_UNUSED(variant);
        return std::nullopt;
    }
    // Suspends while the model is fetched and loaded off the main thread.
    // Throws WhisperFailure.
    virtual QCoro::Task<std::shared_ptr<const WhisperModel>> create(WhisperCreateRequest request) = 0;
};

#pragma once

#include "models/CloudTranscribing.h"
#include "models/ModelManager.h"
#include "models/SpeechToolkit.h"
#include "models/WhisperBackend.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <QObject>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace wendle::test {

// A gate a worker thread blocks on until the test opens it.
class Gate {
public:
    void open();
    void wait();
    // Number of threads that reached the gate so far.
    int arrivals() const { return m_arrivals.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    std::atomic<int> m_arrivals{0};
};

// Holds coroutines on the main thread until the test releases them.
class Latch : public QObject {
    Q_OBJECT
public:
    bool held = false;
    int waiting = 0;
    // Returns at once while not held.
    QCoro::Task<void> pass();
    void release();
Q_SIGNALS:
    void released();
};

// A Whisper model that answers each transcription from a script and records
// what it was asked, in order, from whichever thread.
class ScriptedWhisperModel : public WhisperModel {
public:
    using Script = std::function<QList<WhisperResult>(const AudioSamples&, const WhisperDecoding&)>;

    explicit ScriptedWhisperModel(Script script = {}, std::optional<QString> folder = std::nullopt);

    std::optional<QString> modelFolder() const override { return m_folder; }
    QList<WhisperResult> transcribe(const AudioSamples& samples, const WhisperDecoding& decoding) const override;
    std::optional<QList<int>> encode(const QString& text) const override;
    int specialTokenBegin() const override { return 50257; }

    // Calls block on this gate (when set) before answering.
    std::shared_ptr<Gate> gate;
    // Token ids encode() returns; nothing: the model has no tokenizer.
    std::optional<QList<int>> encoded;

    // The decodings seen, in call order, and the label of each call.
    QList<WhisperDecoding> decodings() const;
    QStringList callLabels() const;

private:
    Script m_script;
    std::optional<QString> m_folder;
    mutable std::mutex m_mutex;
    mutable QList<WhisperDecoding> m_decodings;
    mutable QStringList m_labels;
};

// Results with one segment per text, as the engine would return them.
QList<WhisperResult> resultOf(const QStringList& segmentTexts, const QString& language = "en");

// Answers create() from a queue: a model, or a failure to throw.
class ScriptedWhisperBackend : public WhisperBackend {
public:
    struct CreateOutcome {
        std::shared_ptr<const WhisperModel> model;
        std::optional<WhisperFailure> failure;
    };
    QCoro::Task<std::shared_ptr<const WhisperModel>> create(WhisperCreateRequest request) override;

    std::deque<CreateOutcome> outcomes;
    QList<WhisperCreateRequest> requests;
    Latch latch;
};

class ScriptedCloud : public CloudTranscribing {
public:
    std::optional<bool> hasUsableKey(CloudTranscriptionProvider provider) const override
    {
        return keys.contains(provider);
    }
    std::exception_ptr missingKeyError(const QString& providerName) const override;
    QCoro::Task<void> requireStoredKey(CloudTranscriptionProvider provider, QString providerName) override;
    QCoro::Task<QString> transcribe(AudioSamples audio, QString modelId, std::optional<QString> language,
                                    RecognitionCancel cancel) override;

    QSet<CloudTranscriptionProvider> keys;
    QString reply;
    QStringList calls;  // model ids, in call order
};

// The user-defaults store as a map.
struct MemorySettings {
    QVariantMap values;
    SettingsAccess access();
};

// Analytics events as they were captured.
struct CapturedEvents {
    QList<QPair<QString, QVariantMap>> events;
    AnalyticsCapture sink();
    QList<QVariantMap> named(const QString& event) const;
};

// Steps of a millisecond so waiting tests run in a moment.
ModelManagerTiming fastTiming();

// Runs a coroutine to its end on the event loop and gives its outcome.
template <typename T>
struct TaskOutcome {
    bool finished = false;
    std::optional<T> value;
    QString error;  // what() of a thrown error
};

template <typename T>
std::shared_ptr<TaskOutcome<T>> start(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<TaskOutcome<T>>();
    [](QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome) -> QCoro::Task<void> {
        try {
            outcome->value = co_await std::move(task);
        } catch (const std::exception& e) {
            outcome->error = QString::fromUtf8(e.what());
        }
        outcome->finished = true;
    }(std::move(task), outcome);
    return outcome;
}

struct Done {};
std::shared_ptr<TaskOutcome<Done>> start(QCoro::Task<void> task);

// Runs the coroutine and waits for its end (failing the test after 10 s).
template <typename T>
TaskOutcome<T> finish(QCoro::Task<T> task);
TaskOutcome<Done> finish(QCoro::Task<void> task);

// Loud enough to pass the silence gate.
AudioSamples speechLike(std::size_t samples = 16000, float level = 0.1f);

}  // namespace wendle::test

#include "models/support/ScriptedEngines.inl"

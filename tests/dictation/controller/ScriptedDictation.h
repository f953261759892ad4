/*
 * In-memory versions of the host, recogniser, text passes, overlay, screenshots, text delivery,
 * recorder and hotkey manager that the dictation controller is built from. Each one answers from
 * public fields that a test sets beforehand. Each one also appends what it was asked to public
 * lists or counters, so a test can set fields, drive the controller, then read the logs.
 * ScriptedModels and ScriptedRecorder are QObjects whose signals let a test keep a coroutine
 * suspended until it chooses to resume it, which reproduces slow transcription, slow key reads or
 * a slow recorder start. The objects share no state; the controller alone connects them.
 */
#pragma once

// Scripted stand-ins for everything the dictation controller talks to, each
// recording what it was asked so tests can check the controller's choices.

#include "dictation/AudioRecording.h"
#include "dictation/DictationHost.h"
#include "dictation/DictationOverlay.h"
#include "dictation/DictationTextPasses.h"
#include "dictation/HotkeyManaging.h"
#include "models/ModelManaging.h"
#include "models/records/SpeakerTurn.h"
#include "transcribe/records/FileTranscriptionEntry.h"
#include "textproc/records/PersonalDictionary.h"

#include <QCoroSignal>
#include <QObject>
#include <QStringList>

#include <stdexcept>

// Getters return the public fields below and setters store into them, so a test configures the
// host by assigning fields and checks the controller's effects by reading them.
class ScriptedHost final : public DictationHost {
public:
    DictationState dictationState() const override { return state; }
    void setDictationState(DictationState s) override
    {
        state = s;
        // Every transition is kept, repeats included, so a test can compare the whole path the
        // controller took as one list.
        stateHistory << s;
    }
    void setLastError(const QString& text) override { lastError = text; }
    HotkeyConfig hotkeyConfig() const override { return config; }
    void setHotkeyChordConflict(bool conflict) override { chordConflict = conflict; }
    ModelSetupState modelSetupState() const override { return setupState; }
    QString selectedLanguage() const override { return language; }
    QString selectedModelId() const override { return modelId; }
    bool isGrammarCorrectionEnabled() const override { return grammar; }
    bool retainDictationAudio() const override { return retainAudio; }
    bool isTextNormalizationEnabled() const override { return normalization; }
    bool isAutoFormatEnabled() const override { return autoFormat; }
    const PersonalDictionary& personalDictionary() const override { return dictionary; }
    std::optional<QList<int>> cachedPromptTokens() const override { return promptTokens; }
    void setCachedPromptTokens(const std::optional<QList<int>>& tokens) override { promptTokens = tokens; }
    std::optional<QUuid> focusedNoteId() const override { return focusedNote; }
    // Succeeds only for ids a test has put in existingNotes; for any other id it records nothing
    // and returns false, so both outcomes of appending to the focused note can be scripted.
    bool appendToNote(const QUuid& id, const QString& text, double duration) override
    {
        if (!existingNotes.contains(id))
            return false;
        noteAppends << text;
        noteDurations << duration;
        return true;
    }
    void addTranscription(const TranscriptionEntry& entry) override { history << entry; }
    void bumpDictationAudioStorageVersion() override { ++audioStorageVersion; }
    void dictationAudioNotKept(const QString& reason) override { recordingsNotKept << reason; }
    void captureEvent(const QString& name, const QVariantMap& properties) override
    {
        // Names build up in call order, but only the most recent event's properties are kept.
        events << name;
        lastEventProperties = properties;
    }

    DictationState state = DictationState::Idle;
    QList<DictationState> stateHistory;
    QString lastError;
    HotkeyConfig config = HotkeyConfig::defaultConfig();
    // Stays empty until the controller reports, so a test can tell "never reported" apart from
    // "reported no conflict".
    std::optional<bool> chordConflict;
    ModelSetupState setupState = ModelSetupState::ready();
    QString language = QStringLiteral("en");
    QString modelId = QStringLiteral("whisper-small.en");
    bool grammar = false;
    bool retainAudio = false;
    bool normalization = false;
    bool autoFormat = false;
    PersonalDictionary dictionary;
    std::optional<QList<int>> promptTokens;
    std::optional<QUuid> focusedNote;
    QList<QUuid> existingNotes;
    QStringList noteAppends;
    QList<double> noteDurations;
    QList<TranscriptionEntry> history;
    int audioStorageVersion = 0;
    QStringList recordingsNotKept;
    QStringList events;
    QVariantMap lastEventProperties;
};

// Thrown by the scripted recogniser to stand for a cloud provider's error.
struct ScriptedCloudError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The outcome of transcribeLive is picked by answer: text returns answerText, localError and
// cloudError throw, and hang suspends until released() is emitted. Every call is logged first.
class ScriptedModels final : public QObject, public ModelManaging {
    Q_OBJECT
public:
    enum class Answer { text, localError, cloudError, hang };

    QCoro::Task<QString> transcribeLive(AudioSamples audio, std::optional<QString> language,
                                        std::optional<PromptTokens> tokens, RecognitionCancel = {}) override
    {
        // The request is logged before any suspension or throw, so a test can inspect what was
        // sent even when the call fails or never finishes.
        receivedSamples.push_back(audio.size());
        lastAudio = audio;
        receivedLanguage = language.value_or(QString());
        receivedTokens = tokens;
        // answer and answerText are copied before a possible suspension, so a test that changes
        // them while a call hangs does not alter that call; lateText alone is read after resuming.
        const Answer mode = answer;
        const QString text = answerText;
        if (mode == Answer::hang)
            co_await qCoro(this, &ScriptedModels::released);
        if (mode == Answer::localError)
            throw std::runtime_error("engine exploded");
        if (mode == Answer::cloudError)
            throw ScriptedCloudError(text.toStdString());
        // A hung call that is released still has mode hang, so it returns lateText rather than
        // answerText, letting a test tell late text from prompt text.
        co_return mode == Answer::hang ? lateText : text;
    }
    // Counts every call, including calls for an empty dictionary, which yield no tokens. Otherwise
    // the result is built from the call count and the loaded model id's length, so results differ
    // between calls: a second call with a 16-character id loaded gives {2, 16}.
    std::optional<PromptTokens> tokenizeDictionary(const PersonalDictionary& dictionary) override
    {
        ++tokenizeCalls;
        if (dictionary.entries.isEmpty())
            return std::nullopt;
        return PromptTokens{int(tokenizeCalls), loadedModel ? int(loadedModel->size()) : 0};
    }
    std::optional<QString> loadedModelId() const override { return loadedModel; }
    QCoro::Task<std::optional<QString>> loadedCloudModelKeyProblem() override
    {
        // With keyReadWaits set, the check stays suspended until keyRead() is emitted, and
        // keyProblem is read only after that, so a test may change it while the check waits.
        if (keyReadWaits)
            co_await qCoro(this, &ScriptedModels::keyRead);
        const std::optional<QString> problem = keyProblem;
        co_return problem;
    }
    int lastVocabularyBiasCorrectionCount() const override { return biasCount; }

    // Unused by dictation.
    QCoro::Task<void> loadModel(QString, DownloadProgress) override { co_return; }
    void unloadModel() override {}
    QCoro::Task<void> downloadModel(QString, DownloadProgress, std::shared_ptr<CancellationToken>) override { co_return; }
    bool isModelDownloaded(const QString&) const override { return true; }
    QStringList downloadedModels() const override { return {}; }
    QStringList downloadedLocalModels() const override { return {}; }
    QSet<QString> activeDownloads() const override { return {}; }
    QHash<QString, QString> downloadErrors() const override { return {}; }
    bool liveDictationWaiting() const override { return false; }
    bool isFileTranscribing() const override { return false; }
    QCoro::Task<QList<FileTranscriptionSegment>> transcribeFile(AudioSamples, std::optional<QString>,
                                                                 std::optional<PromptTokens>, double) override
    {
        co_return QList<FileTranscriptionSegment>{};
    }
    QCoro::Task<void> setupVocabularyBiasing(PersonalDictionary) override { co_return; }
    QCoro::Task<void> reconfigureVocabularyBiasing(PersonalDictionary) override { co_return; }
    void tearDownVocabularyBiasing() override {}
    QCoro::Task<void> prepareDiarizer() override { co_return; }
    QCoro::Task<QList<SpeakerTurn>> diarize(QString) override { co_return QList<SpeakerTurn>{}; }
    void cleanupDiarizer() override {}

    Answer answer = Answer::text;
    QString answerText = QStringLiteral("Hello world.");
    QString lateText = QStringLiteral("late words");
    // Setting this to std::nullopt means no model is loaded; tokenizeDictionary then uses 0 for
    // the id length.
    std::optional<QString> loadedModel = QStringLiteral("whisper-small.en");
    std::optional<QString> keyProblem;
    // The key check waits, as a read off the window thread does, until keyRead.
    bool keyReadWaits = false;
    int biasCount = 0;
    int tokenizeCalls = 0;
    std::vector<size_t> receivedSamples;
    AudioSamples lastAudio;
    QString receivedLanguage;
    std::optional<PromptTokens> receivedTokens;

signals:
    void released();
    void keyRead();
};

// Each pass returns its input unchanged unless a test sets the matching function; calls are logged
// so a test can check which passes the controller ran.
class ScriptedPasses final : public DictationTextPasses {
public:
    QCoro::Task<QString> correctGrammar(QString text, bool enabled) override
    {
        grammarCalls << enabled;
        // The grammar function is applied only when the controller passes enabled and a test has
        // set it; grammarCalls logs the flag for every call either way.
        co_return enabled && grammar ? grammar(text) : text;
    }
    QString correctWithDictionary(const QString& text, const PersonalDictionary&) override
    {
        ++dictionaryCalls;
        return dictionaryPass ? dictionaryPass(text) : text;
    }
    // Only the formatting kind is logged; the text comes back unchanged.
    QCoro::Task<QString> format(QString text, QString, FormattingKind kind) override
    {
        formatKinds << kind;
        co_return text;
    }
    QString normalize(const QString& text) override { return normalizer ? normalizer(text) : text; }

    std::function<QString(const QString&)> grammar;
    std::function<QString(const QString&)> dictionaryPass;
    std::function<QString(const QString&)> normalizer;
    QList<bool> grammarCalls;
    int dictionaryCalls = 0;
    QList<FormattingKind> formatKinds;
};

// Each call is stored as a string in calls, so a test compares the overlay's sequence as one list;
// showError(text "No speech", seconds 2.5) is logged as "error:No speech:2.5".
class ScriptedOverlay final : public DictationOverlay {
public:
    void showPreparing() override { calls << "preparing"; }
    void showRecording(const AudioRecording&) override { calls << "recording"; }
    void showTranscribing() override { calls << "transcribing"; }
    void showScreenshotThumbnail(const QImage&) override { calls << "thumbnail"; }
    void showError(const QString& text, double seconds) override
    {
        calls << QStringLiteral("error:%1:%2").arg(text).arg(seconds);
    }
    void hide() override { calls << "hide"; }
    void showToast(const QString& message) override { calls << "toast:" + message; }

    QStringList calls;
};

class ScriptedScreenshots final : public ScreenshotCapturing {
public:
    void activate() override { ++activations; }
    void deactivate() override { ++deactivations; }
    void cleanupPreviousCapture() override
    {
        ++cleanups;
        // Clearing the capture here means capture() returns nothing afterwards until a test sets
        // captured again.
        captured.reset();
    }
    void cleanupStaleTempFiles() override { ++staleCleanups; }
    std::optional<CapturedScreenshot> capture() const override { return captured; }

    std::optional<CapturedScreenshot> captured;
    int activations = 0;
    int deactivations = 0;
    int cleanups = 0;
    int staleCleanups = 0;
};

class ScriptedDelivery final : public TextDelivery {
public:
    // Logs each text and whether a screenshot came with it at matching indexes, and always answers
    // with the fixed result.
    QCoro::Task<Result> inject(QString text, std::optional<CapturedScreenshot> screenshot) override
    {
        injected << text;
        injectedScreenshot << screenshot.has_value();
        co_return result;
    }
    AppTier frontmostAppTier() const override { return tier; }
    bool isAppActive() const override { return appActive; }

    Result result = Result::textFieldFound;
    AppTier tier = AppTier::richContent;
    bool appActive = false;
    QStringList injected;
    QList<bool> injectedScreenshot;
};

class ScriptedRecorder final : public QObject, public AudioRecording {
    Q_OBJECT
public:
    // Counts the attempt first. With startHangs set it suspends until startReleased() is emitted.
    // A scripted startError is returned without marking the recorder as recording.
    QCoro::Task<std::optional<RecordingError>> startRecording() override
    {
        ++starts;
        if (startHangs)
            co_await qCoro(this, &ScriptedRecorder::startReleased);
        if (startError)
            co_return startError;
        recording = true;
        co_return std::nullopt;
    }
    std::vector<float> stopRecording() override
    {
        ++stops;
        recording = false;
        // Hands back a copy of samples, so repeated stops all return the same audio.
        return samples;
    }
    bool isRecording() const override { return recording; }
    float currentLevel() const override { return 0; }
    quint64 levelReadings() const override { return 0; }

    bool startHangs = false;
    std::optional<RecordingError> startError;
    // A constant nonzero level. At the 16000-samples-per-second rate the end-to-end test uses to
    // turn samples into seconds, this is two seconds.
    std::vector<float> samples = std::vector<float>(32000, 0.1f);
    bool recording = false;
    int starts = 0;
    int stops = 0;

signals:
    void startReleased();
};

// The mode comes from a field a test sets; configuration calls are logged, pause and resume do
// nothing, and a reset puts the mode back to idle.
class ScriptedHotkeys final : public HotkeyManaging {
public:
    HotkeyRecordingMode recordingMode() const override { return mode; }
    void setup(const HotkeyConfig& config) override { setups << config; }
    void applyConfig(const HotkeyConfig& config) override { applied << config; }
    void resetRecordingState() override
    {
        ++resets;
        mode = HotkeyRecordingMode::idle;
    }
    void pause() override {}
    void resume() override {}
    void setCaptureSuspended(bool suspended) override { captureSuspensions << suspended; }
    void reinstallMonitors() override { ++reinstalls; }

    HotkeyRecordingMode mode = HotkeyRecordingMode::pushToTalk;
    QList<HotkeyConfig> setups;
    QList<HotkeyConfig> applied;
    QList<bool> captureSuspensions;
    int resets = 0;
    int reinstalls = 0;
};

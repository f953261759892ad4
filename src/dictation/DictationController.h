#pragma once

#include "dictation/AccessibilityReading.h"
#include "dictation/AudioRecording.h"
#include "dictation/DictationHost.h"
#include "dictation/DictationOverlay.h"
#include "dictation/DictationTextPasses.h"
#include "dictation/HotkeyManaging.h"
#include "dictation/RecognitionRace.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DictationAudioStore;
class ModelManaging;

// Waits and limits of a dictation; tests shorten them.
struct DictationTimings {
    std::chrono::milliseconds preparingOverlayDelay{250};
    std::chrono::milliseconds recognitionTimeout{60000};
    std::chrono::milliseconds stuckStateLimit{60000};
    std::chrono::milliseconds injectionDelay{100};
    std::chrono::milliseconds heartbeatInterval{300000};
    // While the desktop withholds access, it is looked at again this often,
    // this many times at most.
    std::chrono::milliseconds accessibilityPollInterval{1000};
    int accessibilityPollChecks = 300;
};

// The services one dictation passes through. All outlive the controller.
struct DictationServices {
    DictationHost& host;
    ModelManaging& models;
    DictationTextPasses& passes;
    DictationOverlay& overlay;
    ScreenshotCapturing& screenshots;
    TextDelivery& delivery;
    DictationAudioStore& clips;
    // The user text of a cloud provider's error, or nothing for other errors.
    std::function<std::optional<QString>(const std::exception&)> cloudErrorText = {};
    // Looks at the desktop's accessibility off the window thread; `done` runs
    // on `context`'s thread unless `context` is gone by then.
    std::function<void(QObject* context, std::function<void(const AccessibilityReading&)> done)>
        readAccessibility = {};
};

// Runs one dictation from the shortcut to the delivered text and its history
// entry: start guards, recording, recognition raced against a time-out, the
// text passes, delivery, and the watchdogs that keep it usable. Main thread.
//
// Every dictation has a generation. Resets (a stuck state, a recorder that
// gave up) move to a new generation, and a transcription that ends late only
// cleans up after itself: it never touches the state of a newer dictation.
class DictationController : public QObject {
    Q_OBJECT
public:
    struct Options {
        // No shortcuts, no watchdogs: the controller only runs what it is told.
        bool skipPermissions = false;
        DictationTimings timings;
        // Monotonic milliseconds.
        std::function<qint64()> clock;
    };

    DictationController(DictationServices services, std::unique_ptr<AudioRecording> recorder,
                        std::unique_ptr<HotkeyManaging> hotkeys, Options options, QObject* parent = nullptr);
    ~DictationController() override;

    HotkeyManaging& hotkeyManager() { return *hotkeys_; }
    AudioRecording& recorder() { return *recorder_; }

    // The shortcut's start, run a turn after the key event.
    QCoro::Task<void> startRecording();
    void stopRecording();

    bool isStartInFlight() const { return startInFlight_; }
    bool isTranscriptionRunning() const { return transcriptionRunning_; }
    quint64 generation() const { return generation_; }

    // The user tapped Control twice.
    std::function<void()> onDoubleControlTap;

    // The recorder's give-up after a device change.
    void handleRecordingInterrupted();
    // Writes the controller's condition to the log, with the last look at
    // the desktop's accessibility (the heartbeat's tick, after a fresh look).
    void logHeartbeat();
    // The last look at the desktop's accessibility; none before the first.
    const std::optional<AccessibilityReading>& accessibility() const { return accessibility_; }
    bool isAccessibilityPollRunning() const { return accessibilityPoll_.isActive(); }

signals:
    // A transcription task ended, whichever way.
    void transcriptionEnded();

private:
    struct Job {
        std::vector<float> samples;
        QString language;
        bool retainAudio = false;
        QUuid entryId;
        bool grammarEnabled = false;
        double duration = 0;
        quint64 generation = 0;
    };

    void setupHotkeys();
    void readAccessibility(std::function<void()> then);
    void startAccessibilityPoll();
    void pollAccessibility();
    QString accessibilityText() const;
    void transitionToRecording();
    void finishWithoutSpeech(const QString& reason);
    void abandonTranscription();
    void setState(DictationState state);
    bool isCurrent(quint64 generation) const { return generation == generation_; }
    qint64 now() const { return options_.clock(); }

    QCoro::Task<void> runTranscription(Job job);
    QCoro::Task<RecognitionRace::Outcome> runRacedTranscription(std::vector<float> samples, QString language);
    std::optional<QList<int>> promptTokens();
    QCoro::Task<void> handleEmptyTranscription(QString originalText, Job job);
    void handleTranscriptionFailure(const RecognitionRace::Outcome& outcome, const Job& job);
    // The capsule's failure text; with the recording kept it also says so.
    void showFailure(const QString& failure, double seconds, bool recordingKept);
    QCoro::Task<void> handleSuccessfulTranscription(QString finalText, QString originalText, QString corrected,
                                                    std::optional<QUuid> targetNoteId, Job job);
    QCoro::Task<void> injectIntoFocusedApp(QString text, quint64 generation);
    QCoro::Task<void> injectScreenshotOnly(quint64 generation);
    void saveDictationAudioInBackground(std::vector<float> samples, QUuid entryId);

    DictationServices services_;
    std::unique_ptr<AudioRecording> recorder_;
    std::unique_ptr<HotkeyManaging> hotkeys_;
    Options options_;

    std::optional<qint64> recordingStartMs_;
    std::optional<qint64> transcriptionStartMs_;
    bool startInFlight_ = false;
    bool releaseRequestedDuringStartup_ = false;
    bool transcriptionRunning_ = false;
    quint64 generation_ = 0;
    QPointer<RecognitionRace> activeRace_;
    // The model whose vocabulary made the cached prompt tokens.
    std::optional<QString> promptTokensModelId_;
    QTimer preparingOverlayTimer_;
    QTimer heartbeat_;
    std::optional<AccessibilityReading> accessibility_;
    QTimer accessibilityPoll_;
    int accessibilityChecks_ = 0;
    std::vector<std::function<void()>> accessibilityWaiters_;
};

QString dictationStateText(DictationState state);

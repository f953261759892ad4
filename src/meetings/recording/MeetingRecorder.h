#pragma once

#include "meetings/recording/MeetingMixer.h"
#include "meetings/recording/RiffFloatWriter.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Records a meeting into one 16 kHz mono float WAV: the default output's
// monitor (what the computer plays, following the default output when the
// user switches it) and the default input (the microphone),
// each a PulseAudio record stream on the recorder's own threaded main loop,
// mixed and appended every 0.5 s on a writer thread. The file is a valid WAV
// after every flush, so a crash loses at most the last half second.
class MeetingRecorder {
public:
    struct Callbacks {
        // On the writer thread (or the stopping thread for the last flush).
        std::function<void(const QString& error)> onWriteError;
        std::function<void()> onSilenceDetected;
        // On the PulseAudio thread: the microphone stopped for the rest of
        // the recording (its source vanished, failed, moved or stopped being
        // the default). Callers hop to their own thread.
        std::function<void()> onMicInterrupted;
        // On the PulseAudio thread: the system audio stream failed (its
        // output vanished, or the sound server dropped it). The recorder
        // moves on to the default output's monitor when there is one; the
        // gap stays silent. Callers hop to their own thread.
        std::function<void(const QString& reason)> onSystemAudioInterrupted;
        // On the writer thread: sound is heard again after a silence report
        // or, after an interruption, from the output followed now.
        std::function<void()> onSoundReturned;
        // After each successful flush, with the samples in the file; on the
        // writer thread.
        std::function<void(std::int64_t samples)> onFlushed;
    };

    struct Timing {
        std::chrono::milliseconds flushInterval{500};
        std::chrono::milliseconds setupTimeout{5000};
        std::chrono::milliseconds silenceWarning{5000};
        // No system audio at all this long after the start is logged once.
        std::chrono::milliseconds noSystemAudioWarning{5000};
        std::chrono::milliseconds levelsInterval{30000};
    };

    MeetingRecorder();
    explicit MeetingRecorder(Timing timing);
    ~MeetingRecorder();
    MeetingRecorder(const MeetingRecorder&) = delete;
    MeetingRecorder& operator=(const MeetingRecorder&) = delete;

    static MeetingRecorder& shared();

    // Set before a start; kept across recordings.
    void setCallbacks(Callbacks callbacks);

    // Blocks up to the set-up time-out: call it off the main thread. Does
    // nothing while a recording runs. Throws MeetingRecorderError or a
    // std::runtime_error with the system's text; afterwards the recorder is
    // idle again. A stop during the start ends it with nothing left running.
    void startRecording(const QString& path);
    // The recording's length in seconds; 0 when none runs.
    double stopRecording();

    bool isRecording() const;
    std::optional<QDateTime> activeRecordingStartTime() const;
    // The samples mixed from the sources for the current or last recording:
    // what its file holds once every write has gone through. The sound
    // server may deliver faster or slower than the clock for a while, so
    // this, not the duration, says how long the file must be.
    std::int64_t samplesMixed() const;

    struct Pulse;

private:
    void writerLoop();
    void flush(bool final);
    void teardown();
    void onSystemSamples(const float* samples, std::size_t count);
    void onMicrophoneSamples(const float* samples, std::size_t count);
    void microphoneInterrupted(Pulse& pulse, const char* reason);
    void systemAudioInterrupted(const QString& reason);
    void systemAudioDropped(const char* why);
    void logFlushDiagnostics(float systemPeak, float microphonePeak);

    Timing m_timing;
    Callbacks m_callbacks;
    std::mutex m_lifecycle;  // one start or stop at a time
    mutable std::mutex m_state;
    bool m_recording = false;
    std::optional<QDateTime> m_startTime;
    MeetingMixer m_mixer;
    std::vector<float> m_unwritten;  // a mix whose write failed, for the next try
    RiffFloatWriter m_writer;         // writer thread only (and stop, after it joined)
    std::int64_t m_samplesMixed = 0;
    std::int64_t m_systemCallbacks = 0;
    std::int64_t m_systemDropped = 0;  // system audio the sound server could not hand over
    std::int64_t m_micCallbacks = 0;
    bool m_firstSystemCallbackLogged = false;
    bool m_noSystemAudioWarned = false;
    std::optional<std::chrono::steady_clock::time_point> m_flowingSince;
    std::optional<std::chrono::steady_clock::time_point> m_lastLevelsLog;
    float m_systemPeak = 0;
    float m_micPeak = 0;
    std::optional<std::chrono::steady_clock::time_point> m_silenceStart;
    bool m_silenceWarned = false;
    bool m_awaitingSound = false;  // silence was reported or system audio lost
    bool m_systemLost = false;     // and the system audio has been silent since
    bool m_micActive = false;

    std::atomic<bool> m_startCancelled{false};
    std::mutex m_pulseGuard;  // keeps m_pulse alive while a stop wakes a start
    std::unique_ptr<Pulse> m_pulse;
    std::thread m_writerThread;
    std::condition_variable m_wake;
    bool m_stopWriter = false;

    friend struct PulseAccess;
};

#pragma once

#include "app/UserFacingError.h"
#include "tts/TTSEventStream.h"
#include "tts/TTSSentenceTimer.h"
#include "tts/TTSTelemetry.h"
#include "tts/records/TTSRequest.h"
#include "tts/records/TTSSource.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

class QAudioOutput;
class QMediaPlayer;
class SystemVoiceProvider;
class TTSAudioCache;
class TTSEngineRegistry;

struct TTSPlaybackDependencies {
    TTSEngineRegistry* registry = nullptr;
    TTSAudioCache* cache = nullptr;
    SystemVoiceProvider* systemVoice = nullptr;
    const TTSTelemetry* telemetry = nullptr;  // the shared one when not given
};

// The one player of spoken text. At most one text plays: a new play stops the
// old one. A system voice speaks straight to the output and its words move
// the highlight; a cloud voice's response is downloaded whole, adopted into
// the audio cache and played from the file, with estimated sentences as the
// highlight. Highlight offsets are UTF-16 offsets into currentText(). Main
// thread only.
class TTSPlaybackController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY stateChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY stateChanged)
    Q_PROPERTY(bool isBuffering READ isBuffering NOTIFY stateChanged)
    Q_PROPERTY(double positionSeconds READ positionSeconds NOTIFY stateChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY stateChanged)
public:
    static TTSPlaybackController& shared();
    static void setSharedDependencies(TTSPlaybackDependencies dependencies);

    explicit TTSPlaybackController(TTSPlaybackDependencies dependencies, QObject* parent = nullptr);
    ~TTSPlaybackController() override;

    void play(const QString& text, const TTSSource& source, const std::optional<TTSVoice>& voiceOverride = {});
    void stop();
    void pause();
    void resume();
    void togglePlayPause();
    // Cloud audio only; clamped to 0 and the known length.
    void seek(double seconds);

    const TTSVoice& voice() const { return m_voice; }
    void setVoice(const TTSVoice& voice);
    double speed() const { return m_speed; }
    // Reaches a playback in progress: the player's rate, or the system voice
    // speaking on from the highlighted word.
    void setSpeed(double speed);

    const std::optional<UserFacingError>& lastError() const { return m_lastError; }
    void clearLastError();

    const std::optional<TTSSource>& currentSource() const { return m_currentSource; }
    const QString& currentText() const { return m_currentText; }
    bool isPlaying() const { return m_isPlaying; }
    bool isPaused() const { return m_isPaused; }
    bool isBuffering() const { return m_isBuffering; }
    double positionSeconds() const { return m_positionSeconds; }
    std::optional<double> durationSeconds() const { return m_durationSeconds; }
    std::optional<TTSWordSpan> currentHighlight() const { return m_currentHighlight; }
    const TTSVoice& sessionVoice() const { return m_sessionVoice; }
    const QList<TTSWordSpan>& nativeSpans() const { return m_nativeSpans; }

signals:
    // Any published field changed.
    void stateChanged();

private:
    bool isCloud() const;
    void startSystemPlayback(const TTSRequest& request);
    void startStreamingPlayback(const TTSRequest& request);
    void playFile(const QString& path);
    void startPositionTimer(double resumeFrom);
    void restartSystemPlaybackPreservingPosition();
    void applySpeedChangeToLivePlayback();
    void advanceHighlight();
    void finishCurrent(bool success, std::optional<double> total);
    void handle(std::exception_ptr error);
    void closeDownload();

    template <typename T>
    void publish(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        m_dirty = true;
    }
    void notify();

    TTSPlaybackDependencies m_deps;
    std::unique_ptr<TTSTelemetry> m_ownTelemetry;  // captures nothing
    std::optional<TTSSource> m_currentSource;
    QString m_currentText;
    bool m_isPlaying = false;
    bool m_isBuffering = false;
    bool m_isPaused = false;
    double m_positionSeconds = 0;
    std::optional<double> m_durationSeconds;
    std::optional<TTSWordSpan> m_currentHighlight;
    std::optional<UserFacingError> m_lastError;
    TTSVoice m_voice;
    TTSVoice m_sessionVoice;
    double m_speed = 1.0;
    std::shared_ptr<TTSEventStream> m_stream;
    std::optional<TTSSentenceTimer> m_sentenceTimer;
    QList<TTSWordSpan> m_nativeSpans;
    std::unique_ptr<QFile> m_download;
    qint64 m_totalReceivedBytes = 0;
    std::optional<QDateTime> m_streamStartedAt;
    std::optional<QDateTime> m_firstAudioAt;
    std::optional<QString> m_loadedVoiceID;
    bool m_suppressNextStartTelemetry = false;
    int m_systemSpanCharOffset = 0;
    double m_systemSpanTimeOffset = 0;
    std::shared_ptr<void> m_cacheHold;  // keeps the playing cache entry from eviction

    QTimer m_positionTimer;  // the system voice's clock
    QDateTime m_clockOrigin;
    QTimer m_playerTimer;    // reads the player's position
    std::unique_ptr<QAudioOutput> m_audioOutput;
    std::unique_ptr<QMediaPlayer> m_player;
    bool m_dirty = false;
};

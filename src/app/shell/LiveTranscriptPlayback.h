/*
 * Declares the transcript read-aloud adapter over the speech playback controller.
 */
#pragma once

#include "transcribe/ui/TranscriptPlayback.h"

class TTSPlaybackController;

// The read-aloud button of a transcript over the app's speech playback.
class LiveTranscriptPlayback final : public TranscriptPlayback {
    Q_OBJECT
public:
    explicit LiveTranscriptPlayback(TTSPlaybackController& controller, QObject* parent = nullptr);

    std::optional<QString> currentTranscriptSource() const override;
    bool isPlaying() const override;
    void play(const QString& text, const QString& sourceId, const QString& title) override;
    void stop() override;
    void togglePlayPause() override;

private:
    // Held by reference, not owned; the controller must outlive this adapter.
    TTSPlaybackController& m_controller;
};

/*
 * Adapts the speech playback controller to the transcript's read-aloud interface, tagging each
 * playback as a file transcript with its source id.
 */
#include "app/shell/LiveTranscriptPlayback.h"

#include "tts/playback/TTSPlaybackController.h"

LiveTranscriptPlayback::LiveTranscriptPlayback(TTSPlaybackController& controller, QObject* parent)
    : TranscriptPlayback(parent)
    , m_controller(controller)
{
    // Forwards the controller's state changes as this object's own signal.
    connect(&controller, &TTSPlaybackController::stateChanged, this, &TranscriptPlayback::stateChanged);
}

std::optional<QString> LiveTranscriptPlayback::currentTranscriptSource() const
{
    const std::optional<TTSSource>& source = m_controller.currentSource();
    // Playback of anything but a file transcript counts as no transcript playing.
    if (!source || source->kind != TTSSource::Kind::fileTranscript)
        return std::nullopt;
    return source->id;
}

bool LiveTranscriptPlayback::isPlaying() const { return m_controller.isPlaying(); }

void LiveTranscriptPlayback::play(const QString& text, const QString& sourceId, const QString& title)
{
    m_controller.play(text, TTSSource{TTSSource::Kind::fileTranscript, sourceId, title});
}

void LiveTranscriptPlayback::stop() { m_controller.stop(); }

void LiveTranscriptPlayback::togglePlayPause() { m_controller.togglePlayPause(); }

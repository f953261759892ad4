#include "meetings/ui/MeetingPlayback.h"

#include "tts/playback/TTSPlaybackController.h"

SharedMeetingPlayback::SharedMeetingPlayback(QObject* parent) : MeetingPlayback(parent)
{
    connect(&TTSPlaybackController::shared(), &TTSPlaybackController::stateChanged, this,
            &MeetingPlayback::stateChanged);
}

void SharedMeetingPlayback::play(const QString& text, const TTSSource& source)
{
    TTSPlaybackController::shared().play(text, source);
}

void SharedMeetingPlayback::stop() { TTSPlaybackController::shared().stop(); }

void SharedMeetingPlayback::togglePlayPause() { TTSPlaybackController::shared().togglePlayPause(); }

std::optional<TTSSource> SharedMeetingPlayback::currentSource() const
{
    return TTSPlaybackController::shared().currentSource();
}

bool SharedMeetingPlayback::isPlaying() const { return TTSPlaybackController::shared().isPlaying(); }

/*
 * Forwards every playback call to the process-wide TTSPlaybackController, fetched through
 * controller() each time. The first such call also relays the controller's stateChanged as this
 * object's own, once only. Until some method is called, no state change is heard here.
 */
#include "meetings/ui/MeetingPlayback.h"

#include "tts/playback/TTSPlaybackController.h"

TTSPlaybackController& SharedMeetingPlayback::controller() const
{
    TTSPlaybackController& shared = TTSPlaybackController::shared();
    if (!m_following) {
        m_following = true;
        connect(&shared, &TTSPlaybackController::stateChanged, this, &MeetingPlayback::stateChanged);
    }
    return shared;
}

void SharedMeetingPlayback::play(const QString& text, const TTSSource& source)
{
    controller().play(text, source);
}

void SharedMeetingPlayback::stop() { controller().stop(); }

void SharedMeetingPlayback::togglePlayPause() { controller().togglePlayPause(); }

std::optional<TTSSource> SharedMeetingPlayback::currentSource() const
{
    return controller().currentSource();
}

bool SharedMeetingPlayback::isPlaying() const { return controller().isPlaying(); }

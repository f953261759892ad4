/*
 * Button logic built on the subclass's queries and controls: the same source stops or resumes,
 * another source plays freshly gathered text.
 */
#include "tts/playback/ReadAloudPlayback.h"

bool ReadAloudPlayback::isPlayingSource(const TTSSource& source) const
{
    return isPlaying() && currentSource() == source;
}

void ReadAloudPlayback::press(const TTSSource& source, const std::function<QString()>& provideText)
{
    if (currentSource() != source)
        play(provideText(), source);
    else if (isPlaying())
        stop();
    else
        togglePlayPause();
}

#pragma once

#include "tts/playback/ReadAloudPlayback.h"

#include <QList>
#include <QStringList>

#include <utility>

// A read-aloud playback that records what a screen asks of it and keeps
// state the way the app's controller does: empty text is ignored, stop
// forgets the source, a toggle pauses or resumes the current one.
class ScriptedReadAloudPlayback final : public ReadAloudPlayback {
public:
    QStringList calls;                         // "play", "stop", "toggle" in order
    QList<std::pair<QString, TTSSource>> plays;  // the text and source of each play
    std::optional<TTSSource> source;
    bool playing = false;

    void play(const QString& text, const TTSSource& next) override
    {
        calls.append(QStringLiteral("play"));
        plays.append({text, next});
        if (text.trimmed().isEmpty())
            return;
        source = next;
        playing = true;
        emit stateChanged();
    }
    void stop() override
    {
        calls.append(QStringLiteral("stop"));
        playing = false;
        source.reset();
        emit stateChanged();
    }
    void togglePlayPause() override
    {
        calls.append(QStringLiteral("toggle"));
        if (source)
            playing = !playing;
        emit stateChanged();
    }
    std::optional<TTSSource> currentSource() const override { return source; }
    bool isPlaying() const override { return playing; }

    // Paused elsewhere, as the playback dock does: the source stays current.
    void pauseElsewhere()
    {
        playing = false;
        emit stateChanged();
    }
};

#pragma once

#include "tts/records/TTSSource.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What a screen's read-aloud button needs of the speech playback: which
// source is current, whether it plays, and the three controls. Main thread.
class ReadAloudPlayback : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Empty text is ignored; a new source replaces whatever was playing.
    virtual void play(const QString& text, const TTSSource& source) = 0;
    // Ends the playback and forgets its source.
    virtual void stop() = 0;
    virtual void togglePlayPause() = 0;
    // The source of the current or paused playback; none once stopped.
    virtual std::optional<TTSSource> currentSource() const = 0;
    virtual bool isPlaying() const = 0;

    // Whether `source` (same kind and id) is the one being read right now.
    bool isPlayingSource(const TTSSource& source) const;
    // A read-aloud button's press: stops `source` while it plays, resumes it
    // while it is paused, and otherwise reads the text `provideText` gives
    // at this moment, so the text is gathered only when a reading starts.
    void press(const TTSSource& source, const std::function<QString()>& provideText);

signals:
    void stateChanged();
};

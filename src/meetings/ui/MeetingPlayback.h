#pragma once

#include "tts/records/TTSSource.h"

#include <QObject>
#include <QString>

#include <optional>

// The text-to-speech playback a meeting is read aloud with. Main thread.
class MeetingPlayback : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void play(const QString& text, const TTSSource& source) = 0;
    virtual void stop() = 0;
    virtual void togglePlayPause() = 0;
    virtual std::optional<TTSSource> currentSource() const = 0;
    virtual bool isPlaying() const = 0;

signals:
    void stateChanged();
};

class TTSPlaybackController;

// The app's one playback controller, reached (and so made) only once a
// meeting's read-aloud button is shown.
class SharedMeetingPlayback final : public MeetingPlayback {
    Q_OBJECT
public:
    using MeetingPlayback::MeetingPlayback;
    void play(const QString& text, const TTSSource& source) override;
    void stop() override;
    void togglePlayPause() override;
    std::optional<TTSSource> currentSource() const override;
    bool isPlaying() const override;

private:
    TTSPlaybackController& controller() const;
    mutable bool m_following = false;
};

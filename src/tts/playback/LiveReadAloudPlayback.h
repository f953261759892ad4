#pragma once

#include "tts/playback/ReadAloudPlayback.h"

#include <functional>

class TTSPlaybackController;

// Read-aloud over a playback controller, by default the app's shared one.
// The controller is reached, and so the shared one made, only on first use,
// so a screen can be built before the speech set-up has run.
class LiveReadAloudPlayback final : public ReadAloudPlayback {
    Q_OBJECT
public:
    explicit LiveReadAloudPlayback(QObject* parent = nullptr);
    explicit LiveReadAloudPlayback(TTSPlaybackController& controller, QObject* parent = nullptr);

    void play(const QString& text, const TTSSource& source) override;
    void stop() override;
    void togglePlayPause() override;
    std::optional<TTSSource> currentSource() const override;
    bool isPlaying() const override;

private:
    TTSPlaybackController& controller() const;

    std::function<TTSPlaybackController&()> m_reach;
    mutable TTSPlaybackController* m_controller = nullptr;
};

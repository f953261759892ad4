/*
 * Forwards every read-aloud call to a playback controller reached through m_reach, caching it and
 * relaying its stateChanged on first use.
 */
#include "tts/playback/LiveReadAloudPlayback.h"

#include "tts/playback/TTSPlaybackController.h"

LiveReadAloudPlayback::LiveReadAloudPlayback(QObject* parent)
    : ReadAloudPlayback(parent)
    , m_reach([]() -> TTSPlaybackController& { return TTSPlaybackController::shared(); })
{
}

LiveReadAloudPlayback::LiveReadAloudPlayback(TTSPlaybackController& controller, QObject* parent)
    : ReadAloudPlayback(parent)
    , m_reach([&controller]() -> TTSPlaybackController& { return controller; })
{
    // An injected controller is reached at once, so its state changes are relayed from the start.
    this->controller();
}

TTSPlaybackController& LiveReadAloudPlayback::controller() const
{
    // The first call resolves and caches the controller and connects stateChanged once; later
    // calls return the cached one.
    if (!m_controller) {
        m_controller = &m_reach();
        connect(m_controller, &TTSPlaybackController::stateChanged, this, &ReadAloudPlayback::stateChanged);
    }
    return *m_controller;
}

void LiveReadAloudPlayback::play(const QString& text, const TTSSource& source) { controller().play(text, source); }

void LiveReadAloudPlayback::stop() { controller().stop(); }

void LiveReadAloudPlayback::togglePlayPause() { controller().togglePlayPause(); }

std::optional<TTSSource> LiveReadAloudPlayback::currentSource() const { return controller().currentSource(); }

bool LiveReadAloudPlayback::isPlaying() const { return controller().isPlaying(); }

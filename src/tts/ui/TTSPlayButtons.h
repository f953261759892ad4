#pragma once

#include <QObject>

class TTSPlaybackController;

// Makes the model of each read-aloud button a screen places, over the one
// playback controller; the button passes itself and its model ends with it.
class TTSPlayButtons : public QObject {
    Q_OBJECT
public:
    explicit TTSPlayButtons(TTSPlaybackController& controller, QObject* parent = nullptr);

    Q_INVOKABLE QObject* create(QObject* button);

private:
    TTSPlaybackController& m_controller;
};

#pragma once

#include <QObject>

#include <memory>

class AppState;
class DictationController;

// The dictation controller of the running app with everything it drives:
// the central state as its host, the microphone, the X11 shortcuts, the
// recording overlay and the text injector. Lives as long as the central state.
class LiveDictation : public QObject {
    Q_OBJECT
public:
    // The state's model manager must be installed.
    explicit LiveDictation(AppState& state);
    ~LiveDictation() override;

    DictationController& controller();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

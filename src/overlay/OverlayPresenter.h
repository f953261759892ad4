#pragma once

#include <QImage>
#include <QString>

#include <chrono>
#include <functional>

// What the recording overlay shows and whether it is on screen, with the
// generation rules that keep a late fade-out or message timer from hiding a
// newer presentation. The window itself follows `changed`; time comes from
// the `schedule` function, so tests drive it with their own clock.
class OverlayPresenter {
public:
    enum class State { preparing, recording, transcribing, pasting, error };
    enum class Visibility { hidden, shown, fadingOut };

    using Schedule = std::function<void(std::chrono::milliseconds delay, std::function<void()> step)>;

    static constexpr std::chrono::milliseconds fadeOutTime{150};

    OverlayPresenter(Schedule schedule, std::function<void()> changed);

    void showPreparing();
    void showRecording();
    void showTranscribing();
    // The text is on its way but the target is slow to take it.
    void showPasting();
    void setScreenshot(const QImage& image);
    void showError(const QString& text, double dismissAfterSeconds);
    void hide();

    State state() const { return state_; }
    Visibility visibility() const { return visibility_; }
    const QString& message() const { return message_; }
    const QImage& screenshot() const { return screenshot_; }
    quint64 generation() const { return generation_; }

private:
    void present(State state);
    void notify();

    Schedule schedule_;
    std::function<void()> changed_;
    State state_ = State::recording;
    Visibility visibility_ = Visibility::hidden;
    QString message_;
    QImage screenshot_;
    quint64 generation_ = 0;
    // A pending dismissal runs only while this still matches.
    quint64 dismissal_ = 0;
};

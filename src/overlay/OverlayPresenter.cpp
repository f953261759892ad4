/*
 * Keeps the overlay's state, message, screenshot and visibility, and calls the changed callback
 * after each update. Two counters guard delayed steps: generation_ stops an old fade-out from
 * hiding a newer presentation, and dismissal_ stops an old error timer from hiding anything shown
 * after it.
 */
#include "overlay/OverlayPresenter.h"

OverlayPresenter::OverlayPresenter(Schedule schedule, std::function<void()> changed)
    : schedule_(std::move(schedule)), changed_(std::move(changed))
{
}

void OverlayPresenter::present(State state)
{
    // Every presentation moves the generation on, so the completion of an
    // earlier fade-out or message leaves it alone.
    ++generation_;
    // A new presentation also cancels any error dismissal still pending.
    ++dismissal_;
    state_ = state;
    visibility_ = Visibility::shown;
}

void OverlayPresenter::showPreparing()
{
    present(State::preparing);
    screenshot_ = QImage();
    notify();
}

void OverlayPresenter::showRecording()
{
    present(State::recording);
    screenshot_ = QImage();
    notify();
}

void OverlayPresenter::showTranscribing()
{
    // Also a presentation: a fade-out under way must not take it away.
    present(State::transcribing);
    notify();
}

void OverlayPresenter::showPasting()
{
    present(State::pasting);
    screenshot_ = QImage();
    notify();
}

void OverlayPresenter::setScreenshot(const QImage& image)
{
    // A screenshot arriving mid-fade brings the overlay back and invalidates the fade's completion
    // by moving the generation on.
    const bool wasFading = visibility_ == Visibility::fadingOut;
    screenshot_ = image;
    if (wasFading) {
        ++generation_;
        visibility_ = Visibility::shown;
    }
    notify();
}

void OverlayPresenter::showError(const QString& text, double dismissAfterSeconds)
{
    present(State::error);
    message_ = text;
    screenshot_ = QImage();
    notify();
    const quint64 dismissal = dismissal_;
    // For example, 2.5 seconds becomes 2500 ms. The captured dismissal value means any later
    // presentation or hide cancels this timer.
    schedule_(std::chrono::milliseconds(qint64(dismissAfterSeconds * 1000.0)), [this, dismissal] {
        if (dismissal == dismissal_)
            hide();
    });
}

void OverlayPresenter::hide()
{
    // Bumped even when already hidden, so a pending error timer never runs a second hide.
    ++dismissal_;
    if (visibility_ == Visibility::hidden)
        return;
    visibility_ = Visibility::fadingOut;
    notify();
    const quint64 generation = generation_;
    schedule_(fadeOutTime, [this, generation] {
        // The completion applies only if nothing was presented since the fade began and the
        // overlay is still fading.
        if (generation != generation_ || visibility_ != Visibility::fadingOut)
            return;
        visibility_ = Visibility::hidden;
        notify();
    });
}

void OverlayPresenter::notify()
{
    if (changed_)
        changed_();
}

#include "dictation/RecognitionRace.h"

RecognitionRace::RecognitionRace(std::chrono::milliseconds timeout)
{
    timer_.setSingleShot(true);
    timer_.setInterval(timeout);
    connect(&timer_, &QTimer::timeout, this, [this] { settle({Kind::timedOut, {}, {}}); });
    timer_.start();
}

void RecognitionRace::settle(Outcome outcome)
{
    if (settled_)
        return;
    settled_ = true;
    timer_.stop();
    outcome_ = std::move(outcome);
    emit finished();
}

/*
 * One recognition pass races a single-shot timer. Whichever of the timer, recogniseInto or an
 * outside settle call comes first fixes the outcome and emits finished once.
 */
#include "dictation/RecognitionRace.h"

RecognitionRace::RecognitionRace(std::chrono::milliseconds timeout)
{
    timer_.setSingleShot(true);
    timer_.setInterval(timeout);
    connect(&timer_, &QTimer::timeout, this, [this] { settle({Kind::timedOut, {}, {}}); });
    // Started at construction, so the time-out counts from creation of the race.
    timer_.start();
}

void RecognitionRace::settle(Outcome outcome)
{
    // Only the first settle counts. Stopping the timer keeps a timed-out outcome from following a
    // result.
    if (settled_)
        return;
    settled_ = true;
    timer_.stop();
    outcome_ = std::move(outcome);
    emit finished();
}

QCoro::Task<void> recogniseInto(QPointer<RecognitionRace> race, ModelManaging* models, AudioSamples samples,
                                std::optional<QString> language, std::optional<PromptTokens> tokens,
                                std::function<std::optional<QString>(const std::exception&)> cloudErrorText)
{
    RecognitionRace::Outcome outcome;
    try {
        outcome.text = co_await models->transcribeLive(std::move(samples), language, std::move(tokens));
        outcome.kind = RecognitionRace::Kind::text;
    } catch (const std::exception& error) {
        outcome.kind = RecognitionRace::Kind::failed;
        outcome.text = QString::fromUtf8(error.what());
        if (cloudErrorText)
            outcome.cloudText = cloudErrorText(error).value_or(QString());
    }
    // The race is a QPointer, so a pass that returns after the race object is gone is discarded.
    if (race)
        race->settle(std::move(outcome));
}

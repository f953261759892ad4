#pragma once

#include "models/ModelManaging.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

// One recognition pass racing its time-out. Whatever settles first wins: the
// recogniser's text or error, the timer, or a cancellation by the controller.
// Later results are dropped, so a hung pass can no longer hold the dictation.
class RecognitionRace : public QObject {
    Q_OBJECT
public:
    enum class Kind { text, failed, timedOut, cancelled };
    struct Outcome {
        Kind kind = Kind::cancelled;
        QString text;       // the recognised text, or the error's own text
        QString cloudText;  // set when the error came from a cloud provider
    };

    explicit RecognitionRace(std::chrono::milliseconds timeout);

    void settle(Outcome outcome);
    bool isSettled() const { return settled_; }
    const Outcome& outcome() const { return outcome_; }

signals:
    void finished();

private:
    QTimer timer_;
    bool settled_ = false;
    Outcome outcome_;
};

// One recognition with the loaded model, run detached: it settles the race
// with the text or the error, so a pass that ends after the time-out or a
// cancellation changes nothing. `cloudErrorText` tells a cloud provider's
// failure apart for the caller's message.
QCoro::Task<void> recogniseInto(QPointer<RecognitionRace> race, ModelManaging* models, AudioSamples samples,
                                std::optional<QString> language, std::optional<PromptTokens> tokens,
                                std::function<std::optional<QString>(const std::exception&)> cloudErrorText = {});

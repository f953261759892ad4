#pragma once

#include "api/APIServices.h"

#include <atomic>

// Recognition for the benches: answers at once, or, while `recogniseForAnHour`
// is set, keeps a core busy as an hour-long recognition does, until its
// request is cancelled (a minute at most).
struct BenchTranscription : APITranscriptionService {
    std::atomic<bool> recogniseForAnHour{false};
    // Long recognitions begun, and those that ended because their request was cancelled.
    std::atomic<int> begun{0};
    std::atomic<int> cancelled{0};
    QCoro::Task<QString> transcribe(std::vector<float> audio, std::optional<QString> language, bool correct,
                                    std::shared_ptr<APIWork::Cancellation> cancellation) override;
};

// /health and the process's memory while work is held for nobody: queued
// 100 MiB uploads, clients that leave mid-recognition, a million-character
// speak to play, FLAC files with a huge comment block. Prints its figures.
void benchHeldWork(quint16 port, const QString& token, BenchTranscription& transcription);

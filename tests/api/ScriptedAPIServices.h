#pragma once

#include "api/APIServices.h"

#include <QCoroTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>

// Speech services that answer from a script and remember what they were
// asked, for the endpoint tests.
struct ScriptedTranscription : APITranscriptionService {
    QString text = QStringLiteral("hello from the recogniser");
    std::optional<QString> failure;
    int calls = 0;
    size_t lastSampleCount = 0;
    std::optional<QString> lastLanguage;
    bool lastCorrect = false;
    // Set: each recognition runs until its request is cancelled (a minute at
    // most), as a long one would.
    bool runUntilCancelled = false;
    int sawCancellation = 0;
    // Set: recognitions are passed on to this (real) service, and how each
    // ended is kept here.
    APITranscriptionService* passTo = nullptr;
    int ended = 0;
    QStringList failures;

    QCoro::Task<QString> transcribe(std::vector<float> audio, std::optional<QString> language, bool correct,
                                    std::shared_ptr<APIWork::Cancellation> cancellation) override
    {
        ++calls;
        lastSampleCount = audio.size();
        lastLanguage = language;
        lastCorrect = correct;
        if (passTo) {
            QString passedText;
            std::exception_ptr failure;
            try {
                QCoro::Task<QString> passed = passTo->transcribe(std::move(audio), language, correct, cancellation);
                passedText = co_await passed;
            } catch (const std::exception& error) {
                failures.append(QString::fromUtf8(error.what()));
                failure = std::current_exception();
            }
            ++ended;
            if (cancellation->isCancelled())
                ++sawCancellation;
            if (failure)
                std::rethrow_exception(failure);
            co_return passedText;
        }
        const std::chrono::milliseconds step(20);
        for (int waited = 0; runUntilCancelled && !cancellation->isCancelled() && waited < 3000; ++waited) {
            QCoro::Task<> pause = QCoro::sleepFor(step);
            co_await pause;
        }
        if (cancellation->isCancelled())
            ++sawCancellation;
        if (failure)
            throw APIServiceError(failure->toStdString());
        co_return correct ? text + QStringLiteral(" (corrected)") : text;
    }
};

struct ScriptedSpeech : APISpeechService {
    std::optional<QString> failure;
    // The media type answered for each format (a cloud engine may answer
    // its own container).
    QString contentTypeFor(TTSAudioFormat format) const
    {
        switch (format) {
        case TTSAudioFormat::mp3: return QStringLiteral("audio/mpeg");
        case TTSAudioFormat::wav: return QStringLiteral("audio/wav");
        case TTSAudioFormat::m4a: return QStringLiteral("audio/mp4");
        }
        return {};
    }
    struct Call {
        QString text;
        TTSVoice voice;
        double speed;
        TTSAudioFormat format;
    };
    QList<Call> calls;

    QCoro::Task<SynthesizedAudio> synthesize(QString text, TTSVoice voice, double speed, TTSAudioFormat format) override
    {
        calls.append({text, voice, speed, format});
        if (failure)
            throw APIServiceError(failure->toStdString());
        co_return SynthesizedAudio{QByteArray("AUDIO:") + TTSAudioFormats::rawValue(format).toUtf8() + ":" + text.toUtf8(),
                                   contentTypeFor(format)};
    }
};

struct ScriptedCatalog : APICatalog {
    QList<TTSVoice> voiceList{
        {QStringLiteral("en-us"), TTSProviderID::system, QStringLiteral("English (America)"), QStringLiteral("en-US"),
         TTSVoice::QualityTier::standard},
        {QStringLiteral("Xv1"), TTSProviderID::elevenLabs, QStringLiteral("Rachel"), std::nullopt,
         TTSVoice::QualityTier::premium},
    };
    QList<APIModelDTO> models{{QStringLiteral("whisper-small.en"), QStringLiteral("model"), true, true},
                              {QStringLiteral("openai-whisper-1"), QStringLiteral("model"), true, false}};
    std::optional<QString> decodeFailure;
    // Set: the failure is the client's media (APIMediaError of that kind).
    std::optional<APIMediaError::Kind> decodeFailureKind;
    std::optional<QString> lastFilename;
    QByteArray lastData;

    // Copied into locals first: GCC 12 loses a member returned with co_return.
    QCoro::Task<QList<TTSVoice>> voices() override
    {
        QList<TTSVoice> listed = voiceList;
        co_return listed;
    }
    QCoro::Task<QList<APIModelDTO>> sttModels() override
    {
        QList<APIModelDTO> listed = models;
        co_return listed;
    }
    // Set: each decode runs until stopped or this is cleared, as a long one would.
    std::atomic<bool> holdDecodes{false};
    std::atomic<int> decodesStarted{0};
    std::atomic<int> decodesStopped{0};
    // Set: every decode gives this many samples, whatever was sent, as a
    // long recording would.
    std::optional<std::size_t> decodedSamples;

    std::vector<float> decodeAudio(QByteArray data, std::optional<QString> filename, const std::atomic<bool>& stop) override
    {
        ++decodesStarted;
        while (holdDecodes && !stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (stop) {
            ++decodesStopped;
            throw APIMediaError(APIMediaError::Kind::unreadable, QStringLiteral("stopped"));
        }
        lastData = data;
        lastFilename = filename;
        throwScriptedFailure();
        return std::vector<float>(decodedSamples.value_or(size_t(data.size() / 2)), 0.1f);
    }
    std::optional<QString> lastPath;
    bool lastFileWasOpen = false;
    QByteArray lastFileBytes;
    void throwScriptedFailure() const
    {
        if (decodeFailure && decodeFailureKind)
            throw APIMediaError(*decodeFailureKind, *decodeFailure);
        if (decodeFailure)
            throw APIServiceError(decodeFailure->toStdString());
    }
    std::vector<float> decodeAudioFile(FileDescriptor file, QString path, const std::atomic<bool>&) override
    {
        lastPath = path;
        lastFileWasOpen = file.isValid();
        // What was opened, as the decoder would read it.
        lastFileBytes.clear();
        char buffer[256];
        ssize_t got = 0;
        while (file.isValid() && (got = ::read(file.get(), buffer, sizeof buffer)) > 0)
            lastFileBytes.append(buffer, got);
        throwScriptedFailure();
        return std::vector<float>(decodedSamples.value_or(16000), 0.1f);
    }
};

struct ScriptedPlayback : APISpeechPlayback {
    struct Play {
        QString text;
        std::optional<TTSVoice> voice;
    };
    QList<Play> plays;
    int stops = 0;

    QCoro::Task<void> play(QString text, std::optional<TTSVoice> voice) override
    {
        plays.append({text, voice});
        co_return;
    }
    QCoro::Task<void> stop() override
    {
        ++stops;
        co_return;
    }
};

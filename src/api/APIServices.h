#pragma once

#include "api/APIBodyStream.h"
#include "api/APIWork.h"
#include "base/FileDescriptor.h"
#include "tts/records/TTSAudioFormat.h"
#include "tts/records/TTSVoice.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// The local API reaches the app's speech services only through these four
// interfaces, each with one live implementation (api/live). Failures are
// thrown as exceptions whose what() is the user text. All calls are made on
// the main thread, except the decodes, which block and are called on the
// API's decode pool (APIWork).

// A failure of a service, carrying its user text.
struct APIServiceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Audio the client sent that cannot be used: not audio, outside the
// accepted rates and channels, or longer than allowed. The client's fault,
// so the answer is a 4xx; its text names the client's own file, never a
// path of this machine.
struct APIMediaError : APIServiceError {
    enum class Kind { unreadable, tooLong };
    APIMediaError(Kind kind, const QString& message) : APIServiceError(message.toStdString()), kind(kind) {}
    Kind kind;
};

// One speech-to-text model as the API lists it.
struct APIModelDTO {
    QString id;
    QString object = QStringLiteral("model");
    bool downloaded = false;
    bool loaded = false;

    bool operator==(const APIModelDTO&) const = default;
    QJsonObject toJson() const;
};

struct SynthesizedAudio {
    QByteArray data;
    QString contentType;
    // Audio still being rendered arrives here instead of in `data`.
    std::shared_ptr<APIBodyStream> stream = {};
};

class APITranscriptionService {
public:
    virtual ~APITranscriptionService() = default;
    // 16 kHz mono samples to text, grammar-corrected on request; ended
    // early, as far as the recogniser allows, once `cancellation` is raised.
    virtual QCoro::Task<QString> transcribe(std::vector<float> audio, std::optional<QString> language,
                                            bool applyGrammarCorrection,
                                            std::shared_ptr<APIWork::Cancellation> cancellation) = 0;
};

class APISpeechService {
public:
    virtual ~APISpeechService() = default;
    virtual QCoro::Task<SynthesizedAudio> synthesize(QString text, TTSVoice voice, double speed,
                                                     TTSAudioFormat format) = 0;
    // The same audio as a stream that fills while it is rendered, where the
    // engine renders piece by piece; it is handed out once the first audio
    // is there, so a failure before any audio still throws. Audio that can
    // only be had whole comes whole, as from synthesize().
    virtual QCoro::Task<SynthesizedAudio> synthesizeStreamed(QString text, TTSVoice voice, double speed,
                                                             TTSAudioFormat format);
};

class APICatalog {
public:
    virtual ~APICatalog() = default;
    // Never fail; possibly empty.
    virtual QCoro::Task<QList<TTSVoice>> voices() = 0;
    virtual QCoro::Task<QList<APIModelDTO>> sttModels() = 0;
    // The bytes of an audio file to 16 kHz mono samples, at most
    // APILimits::maxAudioSeconds of them, within APILimits::maxDecodeSeconds.
    // Only the accepted containers are read, and nothing but the data given.
    // Blocking; safe on any thread. Throws APIMediaError for audio the
    // client is to blame for. Stops early, throwing, once `stop` is raised
    // (the client went away, or the app quits).
    virtual std::vector<float> decodeAudio(QByteArray data, std::optional<QString> filename,
                                           const std::atomic<bool>& stop) = 0;
    // The same for a file on this machine, read where it lies through the
    // descriptor it was checked by; `path` names it.
    virtual std::vector<float> decodeAudioFile(FileDescriptor file, QString path, const std::atomic<bool>& stop) = 0;
};

class APISpeechPlayback {
public:
    virtual ~APISpeechPlayback() = default;
    // Returns once the player was told to speak.
    virtual QCoro::Task<void> play(QString text, std::optional<TTSVoice> voice) = 0;
    virtual QCoro::Task<void> stop() = 0;
};

// The services one router serves with; the coordinator owns them.
struct APIServiceSet {
    APITranscriptionService* transcription = nullptr;
    APISpeechService* speech = nullptr;
    APICatalog* catalog = nullptr;
    APISpeechPlayback* player = nullptr;
};

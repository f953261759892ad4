#pragma once

#include "tts/TTSEventStream.h"
#include "tts/records/TTSProviderID.h"
#include "tts/records/TTSRequest.h"
#include "tts/records/TTSVoice.h"

#include <QFuture>
#include <QList>

#include <memory>

// A speech back end. voices() never fails: a provider that cannot list its
// voices answers an empty list. synthesize() returns at once; the stream
// carries the audio, the spans and the end, or the failure.
class TTSProvider {
public:
    virtual ~TTSProvider() = default;

    virtual TTSProviderID id() const = 0;
    virtual QFuture<QList<TTSVoice>> voices() = 0;
    // The container synthesize() really produces for this request.
    virtual TTSAudioFormat outputFormat(const TTSRequest& request) const { return request.format; }
    virtual std::shared_ptr<TTSEventStream> synthesize(const TTSRequest& request) = 0;
};

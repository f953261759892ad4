/*
 * Gives the model record its JSON form, and a default streamed synthesis that awaits synthesize()
 * and returns its audio whole, with no stream.
 */
#include "api/APIServices.h"

QJsonObject APIModelDTO::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("object"), object},
                       {QStringLiteral("downloaded"), downloaded},
                       {QStringLiteral("loaded"), loaded}};
}

QCoro::Task<SynthesizedAudio> APISpeechService::synthesizeStreamed(QString text, TTSVoice voice, double speed,
                                                                   TTSAudioFormat format)
{
    QCoro::Task<SynthesizedAudio> whole = synthesize(std::move(text), std::move(voice), speed, format);
    // A failure in synthesize() is thrown on from this await.
    SynthesizedAudio audio = co_await whole;
    co_return audio;
}

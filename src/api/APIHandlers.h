#pragma once

#include "api/APIRequest.h"
#include "api/APIResponse.h"
#include "api/APIServices.h"

#include <QCoroTask>

// The five REST endpoints, in the shapes of OpenAI's audio API, once the
// router has accepted the token. Keeps nothing between calls.
class APIHandlers {
public:
    APIHandlers(APITranscriptionService& transcription, APISpeechService& speech, APICatalog& catalog)
        : m_transcription(transcription), m_speech(speech), m_catalog(catalog)
    {
    }

    QCoro::Task<APIResponse> transcriptions(APIRequest request);
    QCoro::Task<APIResponse> speech(APIRequest request);
    QCoro::Task<APIResponse> models();
    QCoro::Task<APIResponse> voices();
    static APIResponse info(const QString& appVersion);

private:
    APITranscriptionService& m_transcription;
    APISpeechService& m_speech;
    APICatalog& m_catalog;
};

/*
 * Holds the dependencies shared by the transcriptions views and, on each request from QML, builds
 * a new view model from them, handing it over together with the requesting view.
 */
#include "transcribe/ui/TranscribeViews.h"

#include "views/ViewModelOwnership.h"
#include "transcribe/ui/TranscriptionDetailViewModel.h"
#include "tts/playback/ReadAloudPlayback.h"

#include <QQmlContext>

TranscribeViews::TranscribeViews(AppState& state, FileTranscriptionService& service, const ModelManaging* models,
                                 TranscribeViewModel::MetadataFetch fetch, TranscribeViewModel::AnalyticsCapture analytics,
                                 ReadAloudPlayback* playback, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_service(service)
    , m_models(models)
    , m_fetch(std::move(fetch))
    , m_analytics(std::move(analytics))
    , m_playback(playback)
{
}

void TranscribeViews::registerIn(QQmlContext* context)
{
    context->setContextProperty(QStringLiteral("Transcribe"), this);
}

QObject* TranscribeViews::createPageModel(QObject* view)
{
    // Each call makes a separate page model, so its mode, wizard fields and alert start fresh.
    return ownedByView(new TranscribeViewModel(m_state, m_service, m_models, m_fetch, m_analytics), view);
}

// An entry id that does not parse reaches the detail model as a null QUuid, and a destroyed
// playback reaches it as a null pointer through the QPointer.
QObject* TranscribeViews::createDetailModel(const QString& entryId, QObject* view)
{
    // The detail pane asks again for each selected transcription.
    return soleModelOfView(
        new TranscriptionDetailViewModel(QUuid::fromString(entryId), m_state, m_service, m_models, m_playback.data()),
        view);
}

#pragma once

#include "transcribe/ui/TranscribeViewModel.h"

#include <QObject>
#include <QPointer>

class QQmlContext;
class ReadAloudPlayback;

// What the transcriptions views reach from QML as "Transcribe": a page model
// for each showing of the page and a detail model for each shown entry.
class TranscribeViews : public QObject {
    Q_OBJECT
public:
    TranscribeViews(AppState& state, FileTranscriptionService& service, const ModelManaging* models,
                    TranscribeViewModel::MetadataFetch fetch, TranscribeViewModel::AnalyticsCapture analytics,
                    ReadAloudPlayback* playback, QObject* parent = nullptr);

    void registerIn(QQmlContext* context);

    // Both owned by the QML engine once handed over.
    Q_INVOKABLE QObject* createPageModel(QObject* view);
    Q_INVOKABLE QObject* createDetailModel(const QString& entryId, QObject* view);

private:
    AppState& m_state;
    FileTranscriptionService& m_service;
    const ModelManaging* m_models;
    TranscribeViewModel::MetadataFetch m_fetch;
    TranscribeViewModel::AnalyticsCapture m_analytics;
    QPointer<ReadAloudPlayback> m_playback;
};

#pragma once

#include "tts/records/TTSRequest.h"
#include "tts/records/TTSSource.h"

#include <QString>
#include <QVariantMap>

#include <functional>

// The analytics events of speech. The capture is handed in by the app: its
// analytics service adds the platform and drops events while analytics are off.
class TTSTelemetry {
public:
    using Capture = std::function<void(const QString& event, const QVariantMap& properties)>;

    // The app's speech analytics; the app hands it the capture of its analytics service.
    static TTSTelemetry& shared();

    void setCapture(Capture capture) { m_capture = std::move(capture); }
    void capture(const QString& event, const QVariantMap& properties) const;

    void playbackStarted(const TTSSource& source, const TTSRequest& request, bool cached) const;
    void playbackFailed(const TTSSource& source, const TTSVoice& voice, const QString& errorCode) const;
    void voiceChanged(const std::optional<TTSVoice>& from, const TTSVoice& to) const;
    void speedChanged(double from, double to) const;
    void formatChanged(const QString& from, const QString& to) const;

private:
    Capture m_capture;
};

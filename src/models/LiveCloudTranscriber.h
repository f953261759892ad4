/*
 * Implements CloudTranscribing over a CloudContext, which defaults to the live one and can be
 * replaced through the constructor.
 */
#pragma once

#include "cloud/CloudContext.h"
#include "models/CloudTranscribing.h"

// Cloud models through the app's cloud speech-to-text client.
class LiveCloudTranscriber : public CloudTranscribing {
public:
    explicit LiveCloudTranscriber(CloudContext context = CloudContext::live());

    std::optional<bool> hasUsableKey(CloudTranscriptionProvider provider) const override;
    std::exception_ptr missingKeyError(const QString& providerName) const override;
    QCoro::Task<void> requireStoredKey(CloudTranscriptionProvider provider, QString providerName) override;
    QCoro::Task<QString> transcribe(AudioSamples audio, QString modelId, std::optional<QString> language,
                                    RecognitionCancel cancel) override;

private:
    // Copied for each transcription, so a cancel token or a pre-read key applies to that call
    // only.
    CloudContext m_context;
};

#pragma once

#include "models/ModelManaging.h"
#include "models/records/CloudTranscriptionProvider.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>

// What the model manager needs of the cloud speech-to-text client.
class CloudTranscribing {
public:
    virtual ~CloudTranscribing() = default;
    // Whether the provider's key is stored and not blank, as far as that is
    // known without waiting on the store; none while it is not known (not
    // read yet, or the store did not answer).
    virtual std::optional<bool> hasUsableKey(CloudTranscriptionProvider provider) const = 0;
    // The client's own missing-key error naming the provider (its display
    // name, or "Cloud speech" when no provider serves the model).
    virtual std::exception_ptr missingKeyError(const QString& providerName) const = 0;
    // Reads the provider's key from its store once, off the calling thread,
    // and ends without error only when a usable key is stored. Throws the
    // missing-key error naming `providerName` when none is, and an error that
    // says so when the store did not answer.
    virtual QCoro::Task<void> requireStoredKey(CloudTranscriptionProvider provider, QString providerName) = 0;
    // Text of one clip from the model's provider; throws the client's errors.
    // Once `cancel` (may be empty) is raised, the open request is aborted, no
    // further one is made, and it throws CloudCancelledError.
    virtual QCoro::Task<QString> transcribe(AudioSamples audio, QString modelId, std::optional<QString> language,
                                            RecognitionCancel cancel) = 0;
};

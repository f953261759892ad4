#pragma once

#include "cloud/CloudClock.h"
#include "cloud/CloudEndpoints.h"
#include "cloud/CloudKeySource.h"

#include <QPointer>

#include <chrono>
#include <memory>

class CancellationToken;
class QNetworkAccessManager;

// What one cloud transcription runs with: where keys come from, where the
// services are, how time passes, and who may cancel it. Passed by value
// through every step; the live one talks to the public services.
struct CloudContext {
    std::shared_ptr<const CloudKeySource> keys;
    CloudEndpoints endpoints;
    std::shared_ptr<CloudClock> clock;
    // The longest wait for data on one request.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(30)};
    // Optional; without it a request runs to its end.
    std::shared_ptr<CancellationToken> cancel;
    // Set only while a job's status check runs: failures of its requests are
    // not logged, the polling decides what they mean.
    bool isPollingJob = false;
    // The HTTP client; the process-wide one when unset.
    QPointer<QNetworkAccessManager> network;

    static CloudContext live();

    bool isCancelled() const;
    // Throws CloudCancelledError when the token has been cancelled.
    void throwIfCancelled() const;
    QNetworkAccessManager* networkManager() const;
};

// The process-wide HTTP client of the cloud and language-model clients,
// created on first use on the calling (main) thread.
QNetworkAccessManager* sharedNetworkManager();

/*
 * Builds the live context and answers questions about cancellation and the HTTP client. The
 * process-wide network manager is created lazily and is parented to the application object.
 */
#include "cloud/CloudContext.h"

#include "cloud/CancellationToken.h"
#include "cloud/CloudTranscriptionError.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

QNetworkAccessManager* sharedNetworkManager()
{
    // The QPointer becomes null if the manager is destroyed, so the next call creates a new one.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

CloudContext CloudContext::live()
{
    CloudContext context;
    context.keys = std::make_shared<CredentialStoreKeySource>();
    context.clock = std::make_shared<SystemCloudClock>();
    // Every provider at one address instead of its own host: a stand-in
    // service on this machine (tests, a proxy).
    if (const QString base = qEnvironmentVariable("WENDLE_CLOUD_BASE_URL"); !base.isEmpty())
        context.endpoints = CloudEndpoints::allAt(QUrl(base));
    return context;
}

bool CloudContext::isCancelled() const
{
    // Without a token, a context is never cancelled.
    return cancel && cancel->isCancelled();
}

void CloudContext::throwIfCancelled() const
{
    if (isCancelled())
        throw CloudCancelledError();
}

QNetworkAccessManager* CloudContext::networkManager() const
{
    return network ? network.data() : sharedNetworkManager();
}

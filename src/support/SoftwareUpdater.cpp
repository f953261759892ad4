/*
 * Implements the updater for builds without a feed. start fails with a fixed reason, and a
 * user-requested check reuses the package-manager message, shown only when a driver was given.
 */
#include "support/SoftwareUpdater.h"

#include "support/UpdateUserDriver.h"

bool UnavailableUpdater::start(QString* error)
{
    if (error)
        *error = QStringLiteral("this build has no update feed");
    return false;
}

QString UnavailableUpdater::noFeedMessage()
{
    return QStringLiteral("This build of Wendle doesn't check for updates: your package manager updates it.");
}

QString UnavailableUpdater::whyAutomaticDownloadsAreUnavailable() const { return noFeedMessage(); }

void UnavailableUpdater::checkForUpdates()
{
    // The error toast's close has nothing to acknowledge.
    if (m_driver)
        m_driver->showUpdaterError(noFeedMessage(), {});
}

#include "support/SoftwareUpdater.h"

bool UnavailableUpdater::start(QString* error)
{
    if (error)
        *error = QStringLiteral("this build has no update feed");
    return false;
}

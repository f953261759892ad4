#pragma once

#include <QString>

// "Cloud STT error: <provider> — <reason>" in the app log.
void logCloudError(const QString& provider, const QString& reason);

/*
 * Builds the default settings for an on-device engine from the environment and the app data
 * folder. The thread count is left at zero.
 */
#include "models/LocalEngineSettings.h"

#include "engines/whisper/WhisperEngine.h"
#include "models/QtHttpFetcher.h"

#include <QDir>
#include <QStandardPaths>

LocalEngineSettings LocalEngineSettings::forAppFolder(const QString& folder)
{
    LocalEngineSettings settings;
    // The variable overrides the hub when set; otherwise the engine's default hub address is used.
    settings.hubUrl = qEnvironmentVariable("WENDLE_MODEL_HUB_URL", QString::fromLatin1(wendle::whisper::kDefaultHubUrl));
    settings.downloadBase = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                .filePath(QStringLiteral("Models/") + folder);
    settings.fetcher = std::make_shared<QtHttpFetcher>();
    return settings;
}

/*
 * Reads and rewrites the settings map that records where each downloaded model lives, and builds
 * and recognises the marker for toolkit-cached models.
 */
#include "models/DownloadedModelPaths.h"

#include <QVariantMap>

namespace DownloadedModelPaths {

QHash<QString, QString> read(const SettingsAccess& settings)
{
    const QVariant stored = settings.value(QString::fromLatin1(kKey));
    // A map and a hash are both accepted; toMap turns either into a QVariantMap.
    if (stored.typeId() != QMetaType::QVariantMap && stored.typeId() != QMetaType::QVariantHash)
        return {};
    QHash<QString, QString> paths;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // One non-string value throws away the whole record, not just that entry.
        if (it.value().typeId() != QMetaType::QString)
            return {};
        paths.insert(it.key(), it.value().toString());
    }
    return paths;
}

void setEntry(const SettingsAccess& settings, const QString& modelId, const QString& value)
{
    // Goes through read, so a record that read rejects is replaced by one holding only this entry.
    QVariantMap map;
    const QHash<QString, QString> current = read(settings);
    for (auto it = current.cbegin(); it != current.cend(); ++it)
        map.insert(it.key(), it.value());
    map.insert(modelId, value);
    settings.setValue(QString::fromLatin1(kKey), map);
}

// The marker is the prefix followed by the model id.
QString toolkitMarker(const QString& modelId) { return QString::fromLatin1(kToolkitMarker) + modelId; }

bool isToolkitMarker(const QString& value) { return value.startsWith(QLatin1String(kToolkitMarker)); }

}  // namespace DownloadedModelPaths

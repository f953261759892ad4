#pragma once

#include "models/SettingsAccess.h"

#include <QHash>
#include <QString>

// The "downloadedModelPaths" record: catalogue model id to the folder of a
// downloaded Whisper model, or to the toolkit marker for a Parakeet model.
namespace DownloadedModelPaths {

inline constexpr const char* kKey = "downloadedModelPaths";
inline constexpr const char* kToolkitMarker = "parakeetcache://";

// Empty when missing or when anything in it is not a string.
QHash<QString, QString> read(const SettingsAccess& settings);
// Reads the record, sets one entry and stores the whole record back.
void setEntry(const SettingsAccess& settings, const QString& modelId, const QString& value);

QString toolkitMarker(const QString& modelId);
bool isToolkitMarker(const QString& value);

}  // namespace DownloadedModelPaths

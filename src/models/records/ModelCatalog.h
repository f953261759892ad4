#pragma once

#include "models/records/ModelInfo.h"

#include <QList>
#include <QString>

#include <optional>

// The fixed, ordered list of speech models the app offers. Built once on first
// use and immutable afterwards, so every lookup is safe from any thread.
namespace ModelCatalog {

const QList<ModelInfo>& allModels();

// Exact, case-sensitive match on the id.
std::optional<ModelInfo> model(const QString& id);

// The on-device models (every runtime but the cloud), in catalogue order.
QList<ModelInfo> localModels();

// On-device models that accept the language, best accuracy tier first; models
// of equal tier keep catalogue order. "auto" keeps every on-device model.
QList<ModelInfo> models(const QString& supportingLanguage, const RecogniserCodeLookup& lookup = {});

}  // namespace ModelCatalog

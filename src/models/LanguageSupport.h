#pragma once

#include "models/records/ModelInfo.h"

#include <QList>
#include <QString>

#include <optional>

// The catalogue's language rules bound to the app's language catalogue.
namespace LanguageSupport {

// The recogniser code of a catalogue language; nothing when the catalogue
// does not list the code.
std::optional<QString> recogniserCode(const QString& code);

bool supports(const ModelInfo& model, const QString& language);

// On-device models for the language, best accuracy tier first.
QList<ModelInfo> modelsSupporting(const QString& language);

}  // namespace LanguageSupport

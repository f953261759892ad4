/*
 * Binds the model catalogue's language queries to the app language catalogue, which maps a
 * language code to the recogniser's code.
 */
#include "models/LanguageSupport.h"

#include "base/records/LanguageCatalog.h"
#include "models/records/ModelCatalog.h"

namespace LanguageSupport {

std::optional<QString> recogniserCode(const QString& code)
{
    if (const auto info = LanguageCatalog::language(code))
        return info->whisperCode;
    return std::nullopt;
}

// The model checks the language through recogniserCode, so a code the catalogue lacks is mapped to
// nothing.
bool supports(const ModelInfo& model, const QString& language) { return model.supportsLanguage(language, recogniserCode); }

QList<ModelInfo> modelsSupporting(const QString& language) { return ModelCatalog::models(language, recogniserCode); }

}  // namespace LanguageSupport

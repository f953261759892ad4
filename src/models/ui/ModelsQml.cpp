/*
 * Registers both speech-model view models in the Wendle.Models 1.0 QML module as uncreatable
 * types, so only the application constructs them.
 */
#include "models/ui/ModelsQml.h"

#include "models/ui/ModelPickerViewModel.h"
#include "models/ui/ModelSetupBannerViewModel.h"

#include <QtQml/qqml.h>

void registerModelsQmlTypes()
{
    const char* const reason = "Created by the application";
    qmlRegisterUncreatableType<ModelPickerViewModel>("Wendle.Models", 1, 0, "ModelPickerViewModel", reason);
    qmlRegisterUncreatableType<ModelSetupBannerViewModel>("Wendle.Models", 1, 0, "ModelSetupBannerViewModel", reason);
}

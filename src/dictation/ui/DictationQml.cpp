/*
 * Registers both view models as uncreatable types in the Wendle.Dictation 1.0 QML module, so QML
 * can use instances handed to it but cannot construct them.
 */
#include "dictation/ui/DictationQml.h"

#include "dictation/ui/HotkeyRecorderViewModel.h"
#include "dictation/ui/HotkeySettingsViewModel.h"

#include <QtQml/qqml.h>

void registerDictationQmlTypes()
{
    const char* const reason = "Created by the application";
    qmlRegisterUncreatableType<HotkeyRecorderViewModel>("Wendle.Dictation", 1, 0, "HotkeyRecorderViewModel", reason);
    qmlRegisterUncreatableType<HotkeySettingsViewModel>("Wendle.Dictation", 1, 0, "HotkeySettingsViewModel", reason);
}

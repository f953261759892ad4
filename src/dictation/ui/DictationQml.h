#pragma once

// Makes the shortcut view models known to QML; called once at start-up.
void registerDictationQmlTypes();

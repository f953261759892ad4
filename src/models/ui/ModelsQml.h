#pragma once

// Makes the speech-model view models known to QML; called once at start-up.
void registerModelsQmlTypes();

// Model availability and the automatic switch to a model that supports the
// selected language. The keys area builds these out against the model manager.
#include "app/AppState.h"

void AppState::autoSwitchModelForLanguage()
{
    ++m_autoSwitchGeneration;
}

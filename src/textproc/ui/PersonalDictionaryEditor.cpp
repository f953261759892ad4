/*
 * Builds the dictionary list's view model over the application state, which it reads and changes
 * through a guarded pointer.
 */
#include "textproc/ui/PersonalDictionaryEditor.h"

#include "app/AppState.h"

PersonalDictionaryViewModel* createPersonalDictionaryViewModel(AppState& state, QObject* parent)
{
    QPointer<AppState> guarded(&state);
    auto* model = new PersonalDictionaryViewModel(
        PersonalDictionarySource{
            [guarded] { return guarded ? guarded->personalDictionary() : PersonalDictionary{}; },
            [guarded](const std::function<void(PersonalDictionary&)>& change) {
                if (guarded)
                    guarded->modifyPersonalDictionary(change);
            }},
        parent);
    QObject::connect(&state, &AppState::personalDictionaryChanged, model, &PersonalDictionaryViewModel::refresh);
    return model;
}

#pragma once

#include "textproc/ui/PersonalDictionaryViewModel.h"

class AppState;

// The editor's view model over the application state's dictionary: changes
// go through the state (which saves them) and every change of the state's
// dictionary, from anywhere, redraws the list.
PersonalDictionaryViewModel* createPersonalDictionaryViewModel(AppState& state, QObject* parent);

#pragma once

class AppState;
class ModelPickerViewModel;

// Puts the model and language picker over the central state: the picker
// follows the loaded and loading model, the language, the dictation, the
// ready models and the keys of the cloud providers, and what it asks for
// (a load, the speech settings, a language) is done on the state. The
// connections end with the picker.
void bindModelPicker(ModelPickerViewModel& picker, AppState& state);

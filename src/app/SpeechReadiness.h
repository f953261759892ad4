#pragma once

#include <QString>

#include <optional>

class AppState;
class ModelManaging;

// Whether dictation has a speech model to run on: one is loaded, one is being
// downloaded or loaded, or none is and the user has to get one. The home page,
// the sidebar's status and the first-run flow's last step tell the same story
// from it.
enum class SpeechReadiness { ready, settingUp, noModel };

SpeechReadiness speechReadiness(const AppState& state);

// How a user without a ready model gets one. After a set-up that failed the
// failure's own message says what stopped it (offline, a wrong file in place,
// a missing key), so this points there rather than guessing the cause.
// After a first download that did not succeed it adds where the model's file
// can be put by hand, as on a machine without the network.
QString noSpeechModelAdvice(const AppState& state);

// Where the file of `modelId` goes when it is put in place by hand, and how it
// is then taken up; empty for a model that is not one file.
QString modelFileByHandAdvice(const ModelManaging& models, const QString& modelId);

// The chosen speech model is a cloud model whose provider has no stored key,
// or whose stored key the keyring did not answer for (locked, waiting on its
// password): the launch's load of it failed on the key, and nothing can be
// transcribed with it until the key is added or the keyring unlocked. Home's
// set-up failure, the model picker and the speech settings all say so from
// this one answer.
struct ChosenCloudModelWithoutKey {
    QString modelId;
    QString modelName;
    QString providerName;
    bool keyUnanswered = false;  // a key may be stored; the keyring kept it back
    // What is wrong, in a sentence.
    QString problem() const;
    // problem(), followed by `whereTheKeyGoes` when a key has to be added; a
    // key the keyring kept back is not asked for again.
    QString problemAndRemedy(const QString& whereTheKeyGoes) const;
};

// The chosen model is the loaded one, else the one selected for the next
// launch. None when that is an on-device model or its provider has a key.
std::optional<ChosenCloudModelWithoutKey> chosenCloudModelWithoutKey(const AppState& state);

#pragma once

#include <QList>
#include <QString>

// The situations a user meets that the tour photographs, each over a store
// of its own.
enum class TourState {
    noModel,          // no on-device model downloaded, none chosen
    oneModel,         // the generated on-device model, downloaded and active
    downloading,      // as noModel, while a model downloads
    cloudWithoutKey,  // a cloud model chosen, no key for it in the keychain and
                      // no on-device model to fall back on
    audioClips,       // as oneModel, with the newest dictations' audio kept
    longTexts,        // as oneModel, with long titles, names and texts
};

const QList<TourState>& allTourStates();
// The state's folder name, e.g. "no-model".
QString stateName(TourState state);

// Writes a first-run-finished store into `dataFolder` (the app's data folder)
// with a few records of every kind: dictations, a meeting with its summary,
// finished and failed transcriptions (in the long-texts state also one with a
// long file name), a note and personal dictionary words,
// drawn in the given appearance ("dark" or "light"), and the model, clips and
// texts that `state` calls for. "What's New" for `appVersion` counts as seen,
// so no sheet covers the first page; the local API gets a free port, so apps
// of tours run side by side do not contend for one.
void writeSampleRecords(const QString& dataFolder, const QString& appearance, const QString& appVersion,
                        TourState state);

// The name the long-texts state's long-named transcription goes by.
QString longNamedTranscription();

// The title of the sample meeting in `state`.
QString meetingTitle(TourState state);

// The system voices with one more whose name is long, chosen as the default
// voice in the long-texts state: eSpeak NG's data linked into
// <folder>/espeak-ng-data with a language file of its own. Returns the folder
// for ESPEAK_DATA_PATH, or nothing where eSpeak NG's data is not installed.
QString writeLongNamedVoice(const QString& folder);

#pragma once

#include "FakeHttpServer.h"

#include <QString>
#include <QUrl>

// The states of the app that a user meets, written into the app's data folder
// of this process's HOME before the binary starts: for the binary tests and
// the screenshot tour. Each adds to what is there.
namespace userstates {

// <generic data location>/Wendle, where the app keeps its store.
QString dataFolder();

// A store whose first run is done and whose What's New for `appVersion` was
// seen, drawn in `appearance` ("dark" or "light"): no model, no records.
void writeFreshStore(const QString& appVersion, const QString& appearance = QStringLiteral("dark"));
// One generated on-device model, Whisper tiny.en, downloaded and active.
void addLocalModel();
// A cloud model chosen (Groq's Whisper Large v3) while its provider has no key.
void selectCloudModelWithoutKey();
// What Home says at launch once the on-device model of addLocalModel() took
// over from the cloud model of selectCloudModelWithoutKey().
QString cloudFallbackNotice();
// `count` dictations in the history, each with its retained clip of
// `seconds` of audio.
void addDictationsWithClips(int count, double seconds);
// A dictation, a meeting with its summary and a note, with long names and
// texts: a 200-character note title, a meeting and a file name that fill a
// row several times over.
void addLongRecords();

}  // namespace userstates

// A model hub on 127.0.0.1 that answers every download with a good start of
// the file, announced twice as long, and then sends nothing more: the
// download stays in progress, half done, for as long as the hub lives.
class StallingModelHub {
public:
    StallingModelHub();
    // What WENDLE_MODEL_HUB_URL takes.
    QString url() const;
    // Whether a download reached the hub.
    bool reached() const { return !m_server.requests().isEmpty(); }

private:
    wendle::test::FakeHttpServer m_server;
};

#pragma once

#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>

namespace wendle::test {

// A player connected to the virtual microphone's feed of run-with-services
// --pulse before a dictation starts, so the speech begins the moment it is
// handed over. It keeps two seconds queued: a player starved on a loaded
// machine would put silence into the speech and stretch it.
class MicFeed {
public:
    MicFeed()
    {
        player_.start(QStringLiteral("pacat"),
                      {QStringLiteral("--playback"), QStringLiteral("--device=micfeed"), QStringLiteral("--raw"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                       QStringLiteral("--latency-msec=2000")});
        player_.waitForStarted();
    }

    // Plays the PCM data of a 16 kHz mono WAV file; true once it was all heard.
    bool play(const QString& wavFile) { return start(wavFile) && waitHeard(); }

    // Hands the PCM data of a 16 kHz mono WAV file to the player and returns
    // while it plays.
    bool start(const QString& wavFile)
    {
        QFile file(wavFile);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        const auto data = bytes.indexOf("data");
        if (data <= 0)
            return false;
        player_.write(bytes.mid(data + 8));
        player_.closeWriteChannel();
        return true;
    }

    // Whether what was handed over is still being heard.
    bool playing() const { return player_.state() == QProcess::Running; }

    // True once everything handed over was heard.
    bool waitHeard()
    {
        return waitUntil([&] { return player_.state() == QProcess::NotRunning; }, std::chrono::seconds(60))
               && player_.exitCode() == 0;
    }

private:
    QProcess player_;
};

}  // namespace wendle::test

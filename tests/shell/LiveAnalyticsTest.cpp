// The file-transcription queue as the running app builds it: its events, and
// those of the pipeline it drives, reach the usage-data client.
#include "../app/ScriptedModelManager.h"
#include "../supportsvc/FakeIngest.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "shell/LiveServices.h"
#include "support/AnalyticsClient.h"
#include "support/TelemetryService.h"
#include "support/TestSupport.h"
#include "transcribe/FileTranscriptionService.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using wendle::test::waitUntil;

// One second of 16 kHz mono silence as a WAV file.
QString silentWav()
{
    const QString path = QDir(wendle::test::scratchDir()).filePath("quiet.wav");
    const quint32 samples = 16000;
    QByteArray bytes("RIFF");
    // Writes the value little-endian, low byte first: 36 becomes the bytes 0x24, 0, 0, 0.
    const auto put32 = [&bytes](quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((value >> (8 * i)) & 0xff));
    };
    const auto put16 = [&bytes](quint16 value) {
        bytes.append(char(value & 0xff));
        bytes.append(char(value >> 8));
    };
    // The RIFF size counts everything after this field: 36 header bytes plus 32000 data bytes, so
    // 32036.
    put32(36 + samples * 2);
    bytes += "WAVEfmt ";
    // PCM format chunk of 16 bytes: format 1, one channel, 16000 Hz, byte rate 16000 × 2 = 32000,
    // block align 2, 16 bits per sample.
    put32(16);
    put16(1);
    put16(1);
    put32(16000);
    put32(32000);
    put16(2);
    put16(16);
    bytes += "data";
    put32(samples * 2);
    // Zero samples are silence in 16-bit PCM.
    bytes += QByteArray(int(samples * 2), '\0');
    QFile file(path);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

TEST(LiveAnalytics, TheQueueAndItsPipelineReportThroughTheUsageDataClient)
{
    FakeIngest ingest;
    ingest.install(ingest.config());
    // The fake ingest is installed before usage data is turned on, and the state's own flag is set
    // as well.
    TelemetryService::applyChoice(true);

    DefaultsStore store(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
    AppState::Options options;
    options.store = &store;
    AppState state(std::move(options));
    state.setIsTelemetryEnabled(true);
    wendle::test::ScriptedModelManager models;
    // Gives the queue a loaded model id to run against.
    models.loaded = QStringLiteral("whisper-tiny");
    {
        std::unique_ptr<FileTranscriptionService> service = makeLiveFileTranscriptionService(&models);
        service->setup(&state);
        // Blocks until the enqueue coroutine finishes; a zero id fails the test at once.
        ASSERT_TRUE(QCoro::waitFor(service->enqueue(silentWav(), QStringLiteral("en"), false, AnalysisProfile::None)).id);
        // The scripted models recognise nothing: the run fails, which the
        // pipeline reports too.
        EXPECT_TRUE(waitUntil([&] {
            const QStringList names = ingest.eventNames();
            return names.contains("media_enqueued") && names.contains("media_transcription_failed");
        })) << ingest.eventNames().join(", ").toStdString();
    }
    // Runs after the service's block has closed, so the service is destroyed before the client is
    // reset to null.
    TelemetryService::installClient(nullptr);
}

}  // namespace

#pragma once

#include "tts/records/TTSAudioFormat.h"
#include "tts/records/TTSProviderID.h"
#include "tts/records/TTSVoice.h"

#include <QFutureWatcher>
#include <QObject>
#include <QStringList>

#include <exception>
#include <memory>

class TTSEngineRegistry;
class TTSEventStream;

namespace TTSExporter {

// The longest text, in characters, one request of the provider may carry.
int requestLimit(TTSProviderID provider);

// Joins the sources in order into one file of the format at `destination`
// and returns the path written. MP3 is kept only when every source is MP3
// (one source is copied as it is); any other MP3 request gives an M4A file
// under a free "<name>.m4a" beside the destination. The file is written
// under a temporary name beside the destination and renamed over it only when
// complete, so a failure leaves an existing destination as it was. Blocking;
// throws AudioConversionError or a file error.
QString transcode(const QStringList& sources, const QString& destination, TTSAudioFormat format);

}  // namespace TTSExporter

// One export of a text to an audio file. The system voice renders into a
// temporary WAV; a cloud voice gets the text in chunks under its request
// limit, one request after another, each written to a temporary
// "wendle-export-" file as it arrives. The pieces are then encoded once into
// the destination off the main thread. Every temporary file is removed on
// every way out. Main thread.
class TTSExportJob : public QObject {
    Q_OBJECT
public:
    explicit TTSExportJob(TTSEngineRegistry& registry, QObject* parent = nullptr);
    ~TTSExportJob() override;

    void start(const QString& text, const TTSVoice& voice, double speed, TTSAudioFormat format,
               const QString& destination);
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    // Chunks synthesised out of all, while a cloud export runs.
    void progress(int done, int total);
    void finished(const QString& writtenPath);
    void failed(std::exception_ptr error);

private:
    void nextChunk();
    void encode();
    // Finishes the job when the encoding off the main thread is done.
    void watch(QFuture<QString> encoding);
    void fail(std::exception_ptr error);
    void cleanUp();

    TTSEngineRegistry& m_registry;
    TTSVoice m_voice;
    double m_speed = 1.0;
    TTSAudioFormat m_format = TTSAudioFormat::mp3;
    TTSAudioFormat m_chunkFormat = TTSAudioFormat::mp3;
    QString m_destination;
    QStringList m_chunks;
    int m_nextChunk = 0;
    QStringList m_files;
    std::shared_ptr<TTSEventStream> m_stream;
    std::unique_ptr<QFutureWatcher<QString>> m_watcher;
    bool m_running = false;
};

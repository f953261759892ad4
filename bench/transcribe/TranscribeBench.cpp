// Figures for file transcription: the pipeline's own time per hour of audio
// (decoding, silence scan, chunk reads, stitching; the recogniser answers at
// once), its peak memory on a 2-hour file, and the export of 10,000
// segments as SubRip and segments.json.
#include "transcribe/TranscriptionExporter.h"
#include "transcribe/TranscriptionPipeline.h"
#include "transcribe/support/ScriptedRecogniser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kSpeech = QStringLiteral(WENDLE_TESTDATA_DIR "/audio/jfk.wav");

QString makeLongMp3(const QString& folder, int seconds)
{
    const QString path = QDir(folder).filePath(QStringLiteral("speech-%1s.mp3").arg(seconds));
    // ffmpeg re-reads the test speech file the given number of extra times (-stream_loop) and
    // writes it as mono at 32 kbit/s. The count is seconds / 11 in integer division, so 7200
    // passes 654.
    const int status = QProcess::execute(QStringLiteral("ffmpeg"),
                                         {"-loglevel", "error", "-y", "-stream_loop", QString::number(seconds / 11), "-i",
                                          kSpeech, "-ac", "1", "-b:a", "32k", path});
    // A failed ffmpeg run ends the whole bench with code 1, because the pipeline figures cannot
    // run without this file.
    if (status != 0) {
        std::fprintf(stderr, "bench_transcribe: ffmpeg failed to make %s\n", qPrintable(path));
        std::exit(1);
    }
    return path;
}

// Runs one pipeline pass over the file and reports back through the two pointers. `ok` is set only
// after `process` returns, so a thrown `std::exception` leaves the caller's false in place and
// `chunks` untouched.
QCoro::Task<void> runPipeline(QString path, bool* ok, int* chunks)
{
    wendle::test::ScriptedRecogniser recogniser;
    FileTranscriptionEntry entry;
    entry.id = QUuid::createUuid();
    entry.fileName = QFileInfo(path).fileName();
    entry.filePath = QUrl::fromLocalFile(path);
    entry.language = QStringLiteral("en");
    entry.source = MediaSource{MediaSource::LocalFile{path}};
    // The scripted recogniser is the only service set, so every other member of `Services` keeps
    // its default.
    TranscriptionPipeline::Services services;
    services.models = &recogniser;
    TranscriptionPipeline::RunControl control;
    try {
        const TranscriptionPipeline::Result result =
            co_await TranscriptionPipeline::process(entry, std::nullopt, PersonalDictionary{}, control, services);
        *chunks = int(result.chunkCount);
        *ok = true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_transcribe: pipeline failed: %s\n", error.what());
    }
}

// In a child process, so its peak memory is its own.
void pipelineFigures(const QString& path, double audioHours)
{
    // Flushes stdout before `fork`, so the child does not inherit unwritten parent output and
    // print it a second time.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        bool ok = false;
        int chunks = 0;
        QElapsedTimer timer;
        timer.start();
        QEventLoop loop;
        // `QCoro::connect` quits the local loop when the coroutine finishes, so `exec` returns
        // only after `process` has returned or thrown.
        QCoro::connect(runPipeline(path, &ok, &chunks), &loop, [&] { loop.quit(); });
        loop.exec();
        const double seconds = double(timer.elapsed()) / 1000.0;
        rusage usage{};
        // Read in the child after the run, so the peak covers this pipeline pass and whatever the
        // forked copy already held. On Linux `ru_maxrss` is in kilobytes, hence the division by
        // 1024 for MiB.
        getrusage(RUSAGE_SELF, &usage);
        if (ok) {
            std::printf("pipeline overhead, instant recogniser: %.1f s per hour of audio (%.1f h file, %d chunks)\n",
                        seconds / audioHours, audioHours, chunks);
            std::printf("pipeline peak memory on a %.0f-hour file: %.1f MiB\n", audioHours, double(usage.ru_maxrss) / 1024.0);
        }
        std::fflush(stdout);
        // `_exit` skips static destructors and atexit handlers in the forked copy of the parent.
        // The exit code tells whether the run succeeded.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // The parent blocks until the child ends, so the child's lines print before `main` returns and
    // the temporary folder holding the MP3 is removed.
    waitpid(child, &status, 0);
}

void exportFigures(const QString& folder)
{
    FileTranscriptionEntry entry;
    entry.id = QUuid::createUuid();
    entry.fileName = QStringLiteral("long interview.mp3");
    entry.dateAdded = QDateTime::currentDateTimeUtc();
    entry.language = QStringLiteral("en");
    entry.status = FileTranscriptionStatus{FileTranscriptionStatus::Completed{}};
    entry.source = MediaSource{MediaSource::LocalFile{QStringLiteral("/tmp/long interview.mp3")}};
    // Segments start every 2.5 s and last 2.4 s, so segment 4 spans 10.0 to 12.4. Indices
    // divisible by 3 get no speaker; the rest get SPEAKER_ plus i % 4, so segment 5 is SPEAKER_1.
    for (int i = 0; i < 10000; ++i) {
        const QString text = QStringLiteral("segment %1 says something about the topic at hand/over there").arg(i);
        entry.segments.append({QUuid::createUuid(), i * 2.5, i * 2.5 + 2.4, text, text,
                               i % 3 ? std::optional<QString>(QStringLiteral("SPEAKER_%1").arg(i % 4)) : std::nullopt});
    }
    QElapsedTimer timer;
    timer.start();
    // The SubRip text is timed on its own first, then the whole export is timed separately.
    const QString srt = TranscriptionExporter::renderSrt(entry.segments);
    const double srtMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    const QString name = TranscriptionExporter::exportEntry(entry, folder).folderName;
    const double exportMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("SubRip text of 10,000 segments: %.1f ms (%lld characters)\n", srtMs, qlonglong(srt.size()));
    std::printf("whole export of 10,000 segments (metadata, text, SubRip, segments.json): %.1f ms\n", exportMs);
    timer.restart();
    // `reexport` is given the entry carrying the folder name that `exportEntry` returned.
    entry.folderName = name;
    TranscriptionExporter::reexport(entry, folder);
    std::printf("re-export of the transcript files of 10,000 segments: %.1f ms\n", double(timer.nsecsElapsed()) / 1e6);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    exportFigures(folder.path());
    // 7200 seconds is passed as 2.0 hours, so the per-hour figure is the elapsed time divided by
    // 2.
    const QString twoHours = makeLongMp3(folder.path(), 7200);
    pipelineFigures(twoHours, 2.0);
    return 0;
}

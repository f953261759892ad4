// Figures for meetings: the recorder's CPU use while both sources play for
// 60 s, the mixing speed, and the pipeline on a 1-hour recording with an
// instant recogniser; each with its peak memory (measured in a child process
// of its own).
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "meetings/MeetingPipelineService.h"
#include "meetings/recording/MeetingMixer.h"
#include "meetings/recording/MeetingRecorder.h"
#include "meetings/recording/RiffFloatWriter.h"
#include "models/ModelManaging.h"
#include "transcribe/records/FileTranscriptionEntry.h"
#include "support/RunWithServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// WENDLE_TESTDATA_DIR is a string literal joined to the path at compile time. The benches loop
// this sample with ffmpeg to make longer files.
const QString kSpeech = QStringLiteral(WENDLE_TESTDATA_DIR "/audio/jfk.wav");

// Adds user and system time from seconds and microseconds. For example, 1 s 500,000 µs of user
// time and 250,000 µs of system time give 1.75 s.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// stdout is flushed before fork so buffered text is not printed twice, once by each process. The
// child's peak RSS comes back through wait4, so each figure belongs to its own child.
long peakRssOfChild(const std::function<void()>& work)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        work();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss;
}

// Writes a 440 Hz sine at amplitude 0.2 and 16 kHz as one block; 66 s is 1,056,000 samples.
void writeTone(const QString& path, double seconds)
{
    RiffFloatWriter writer;
    writer.open(path, 16000);
    std::vector<float> samples(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / 16000.0));
    writer.append(samples);
}

// -stream_loop 5 plays the 11 s sample six times, giving 66 s. Both files are longer than the 60 s
// measured, so both sources play throughout.
void benchRecorder(const QString& folder)
{
    const QString speech = QDir(folder).filePath("speech-66s.wav");
    QProcess::execute("ffmpeg", {"-loglevel", "error", "-y", "-stream_loop", "5", "-i", kSpeech, speech});
    const QString tone = QDir(folder).filePath("tone-66s.wav");
    writeTone(tone, 66);
    const long peak = peakRssOfChild([&] {
        MeetingRecorder recorder;
        // Recording starts first; then speech plays on the speaker device and the tone on micfeed,
        // so the recorder takes in both sources.
        recorder.startRecording(QDir(folder).filePath("meeting.wav"));
        QProcess speaker, mic;
        speaker.start("paplay", {"--device=speaker", speech});
        mic.start("paplay", {"--device=micfeed", tone});
        // CPU time is sampled while this thread only sleeps in 200 ms steps, so nearly all of it
        // comes from the recorder's work.
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < 60'000)
            usleep(200'000);
        const double cpu = cpuSeconds() - cpuBefore;
        const double elapsed = double(wall.elapsed()) / 1000.0;
        // The recorder is stopped before the players are killed, so both sources are playing up to
        // the end of the measured stretch.
        recorder.stopRecording();
        speaker.kill();
        mic.kill();
        speaker.waitForFinished();
        mic.waitForFinished();
        std::printf("recorder: %.1f s of system audio and microphone recorded with %.2f%% of one core\n", elapsed,
                    100.0 * cpu / elapsed);
    });
    std::printf("recorder: peak memory %ld KiB\n", peak);
}

// Feeds an hour of 0.5 s flushes (8,000 samples each, 7,200 flushes) to the mixer, with no audio
// devices involved.
void benchMixing()
{
    const long peak = peakRssOfChild([] {
        constexpr std::size_t flushSamples = 8000;
        constexpr int flushes = 2 * 3600;  // one hour
        // The microphone runs a little behind and catches up every other flush.
        std::vector<float> system(flushSamples, 0.3f), microphone(flushSamples + 40, 0.4f);
        MeetingMixer mixer;
        std::size_t written = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < flushes; ++i) {
            mixer.appendSystem(system.data(), system.size());
            // Odd flushes give 8,040 microphone samples and even flushes 7,960. Two flushes total
            // 16,000, so the microphone matches the system's 8,000 per flush on average while
            // drifting 40 samples either way.
            mixer.appendMicrophone(microphone.data(), i % 2 ? microphone.size() : microphone.size() - 80);
            // take(false) returns what has been mixed so far; the take(true) after the loop
            // collects the remainder.
            written += mixer.take(false).mix.size();
        }
        written += mixer.take(true).mix.size();
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        std::printf("mixing: 1 hour of two sources in 0.5 s flushes mixed in %.3f s = %.0fx real time (%zu samples)\n",
                    elapsed, 3600.0 / elapsed, written);
    });
    std::printf("mixing: peak memory %ld KiB\n", peak);
}

// Recognises every chunk at once with a fixed sentence.
class InstantRecogniser final : public ModelManaging {
public:
    // Returns one fixed segment stamped at the chunk's start time whatever the audio, so the
    // pipeline's timing leaves out real recognition.
    QCoro::Task<QList<FileTranscriptionSegment>> transcribeFile(AudioSamples, std::optional<QString>,
                                                                std::optional<PromptTokens>, double start) override
    {
        FileTranscriptionSegment segment;
        segment.text = QStringLiteral("we went over the plan for the next release and agreed on dates");
        segment.startTime = start;
        co_return QList<FileTranscriptionSegment>{segment};
    }
    std::optional<QString> loadedModelId() const override { return QStringLiteral("instant"); }
    std::optional<PromptTokens> tokenizeDictionary(const PersonalDictionary&) override { return std::nullopt; }
    QCoro::Task<void> loadModel(QString, DownloadProgress) override { co_return; }
    void unloadModel() override {}
    QCoro::Task<void> downloadModel(QString, DownloadProgress, std::shared_ptr<CancellationToken>) override { co_return; }
    // The other members do nothing or return empty answers: no models downloaded, no diarisation
    // turns and no vocabulary biasing.
    bool isModelDownloaded(const QString&) const override { return false; }
    QStringList downloadedModels() const override { return {}; }
    QStringList downloadedLocalModels() const override { return {}; }
    QCoro::Task<std::optional<QString>> loadedCloudModelKeyProblem() override { co_return std::nullopt; }
    QSet<QString> activeDownloads() const override { return {}; }
    QHash<QString, QString> downloadErrors() const override { return {}; }
    QCoro::Task<QString> transcribeLive(AudioSamples, std::optional<QString>, std::optional<PromptTokens>,
                                        RecognitionCancel = {}) override
    {
        co_return QString();
    }
    int lastVocabularyBiasCorrectionCount() const override { return 0; }
    bool liveDictationWaiting() const override { return false; }
    bool isFileTranscribing() const override { return false; }
    QCoro::Task<void> setupVocabularyBiasing(PersonalDictionary) override { co_return; }
    QCoro::Task<void> reconfigureVocabularyBiasing(PersonalDictionary) override { co_return; }
    void tearDownVocabularyBiasing() override {}
    QCoro::Task<void> prepareDiarizer() override { co_return; }
    QCoro::Task<QList<SpeakerTurn>> diarize(QString) override { co_return {}; }
    void cleanupDiarizer() override {}
};

void benchPipeline(const QString& folder, int argc, char** argv)
{
    // The pipeline and its QCoreApplication exist only in the forked child, so its peak memory
    // includes all of them and nothing from the other benches.
    const long peak = peakRssOfChild([&] {
        QCoreApplication app(argc, argv);
        DefaultsStore store(QDir(folder).filePath("defaults.sqlite3"));
        // Auto-summarise is switched off in the store before AppState is built from it.
        store.setBool("isMeetingAutoSummarizeEnabled", false);
        AppState::Options options;
        options.store = &store;
        options.documentsDirectory = QDir(folder).filePath("Documents");
        options.personalDictionaryPath = QDir(folder).filePath("dictionary.json");
        AppState state(std::move(options));
        MeetingEntry meeting;
        meeting.id = QUuid::createUuid();
        meeting.title = QStringLiteral("Long meeting");
        meeting.date = QDateTime::currentDateTimeUtc();
        meeting.duration = 3600;
        meeting.language = QStringLiteral("en");
        // The audio is written into the folder that AppState gives for this meeting's id.
        const QString audio = QDir(AppState::meetingFolder(meeting.id)).filePath("audio.wav");
        {
            // Speech-like bursts with pauses, so the silence cuts are used.
            RiffFloatWriter writer;
            writer.open(audio, 16000);
            std::vector<float> second(16000);
            for (int s = 0; s < 3600; ++s) {
                // Every seventh second is silent (s = 6, 13, 20, …), which makes 514 pauses in the
                // hour.
                const bool pause = s % 7 == 6;
                for (std::size_t i = 0; i < second.size(); ++i)
                    second[i] = pause ? 0.0f : 0.2f * float(std::sin(double(i) * 0.07));
                writer.append(second);
            }
        }
        meeting.audioFilePath = QUrl::fromLocalFile(audio);
        // The meeting goes into the state before processing, because processAfterRecording is
        // given only its id.
        state.modifyMeetings([&meeting](QList<MeetingEntry>& list) { list.append(meeting); });
        InstantRecogniser recogniser;
        MeetingPipelineDependencies deps;
        deps.models = &recogniser;
        MeetingPipelineService service(std::move(deps));
        service.setAppState(&state);
        QElapsedTimer timer;
        timer.start();
        service.processAfterRecording(meeting.id);
        // processAfterRecording returns while work continues, so events are pumped in waits of up
        // to 50 ms until the pipeline reports it has stopped.
        while (service.isPipelineRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double elapsed = double(timer.elapsed()) / 1000.0;
        // The completion status is printed beside the timing, so a run that did not finish shows
        // in the output.
        const bool completed = state.meeting(meeting.id)->status.isCompleted();
        std::printf("pipeline: 1-hour recording transcribed (instant recogniser) and exported in %.1f s = %.0fx real "
                    "time (%s)\n",
                    elapsed, 3600.0 / elapsed, completed ? "completed" : "NOT completed");
    });
    std::printf("pipeline: peak memory %ld KiB\n", peak);
}

}  // namespace

int main(int argc, char** argv)
{
    // Reruns the program inside the services wrapper with --pulse; the speaker and micfeed devices
    // used by benchRecorder are played to there.
    if (!wendle::bench::insideServices(argc, argv, {"--pulse"}))
        return 1;
    // Line buffering keeps the lines from the parent and its forked children in the order they
    // were printed.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir folder;
    // Each bench forks its own child; the parent never builds a QCoreApplication, and
    // benchPipeline builds its own inside the child.
    benchMixing();
    benchPipeline(folder.path(), argc, argv);
    benchRecorder(folder.path());
    return 0;
}

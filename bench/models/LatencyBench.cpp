// Key-up to text: the time from handing a finished recording to the model
// manager until its text comes back, for 5 s and 20 s of speech, on a
// generated model of the small.en shape (f16 weights) with 2 threads.
#include "engines/whisper/TestModel.h"
#include "models/DownloadedModelPaths.h"
#include "models/LiveWhisperBackend.h"
#include "models/ModelManager.h"
#include "models/UnavailableSpeechToolkit.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVariantMap>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace ww = wendle::whisper;

namespace {

// ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes; the value is the
// process's high-water mark so far.
double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Builds seconds × 16000 samples (16 kHz) by repeating the source from its start, cutting the last
// copy short: a 3-sample source and a 7-sample target append 3, 3, then 1.
std::vector<float> speechOf(const std::vector<float>& source, double seconds)
{
    std::vector<float> audio;
    const std::size_t wanted = std::size_t(seconds * 16000.0);
    while (audio.size() < wanted)
        audio.insert(audio.end(), source.begin(), source.begin() + long(std::min(source.size(), wanted - audio.size())));
    return audio;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("WENDLE_TESTDATA_DIR", WENDLE_TESTDATA_DIR);
    QTemporaryDir scratch;
    // The model folder sits under Models/Whisper, which is the downloadBase handed to the backend
    // below.
    const QString base = QDir(scratch.path()).filePath("Models/Whisper");
    const QString folder = QDir(base).filePath("openai_whisper-small.en");
    QDir().mkpath(folder);

    ww::test::TestModelRecipe recipe;
    recipe.state = 768;
    recipe.heads = 12;
    recipe.audioLayers = 12;
    recipe.textLayers = 12;
    recipe.matrixType = ww::TensorType::F16;
    ww::test::writeTestModel(recipe, folder.toStdString(), "ggml-small.en.bin");

    // Seeds the settings as if whisper-small.en had already been downloaded into that folder.
    QVariantMap stored{{DownloadedModelPaths::kKey, QVariantMap{{"whisper-small.en", folder}}}};
    LiveWhisperBackend::Settings settings;
    settings.hubUrl = QStringLiteral("http://127.0.0.1:9/");  // never asked: the model is on disk
    settings.downloadBase = base;
    settings.threads = 2;
    ModelManagerDependencies deps;
    deps.whisper = std::make_shared<LiveWhisperBackend>(settings);
    deps.toolkit = std::make_shared<UnavailableSpeechToolkit>();
    // Both lambdas capture stored by reference, so the manager's reads and writes go to that map,
    // which lives until main returns.
    deps.settings = SettingsAccess{[&](const QString& key) { return stored.value(key); },
                                   [&](const QString& key, const QVariant& value) { stored.insert(key, value); }};
    ModelManager manager(std::move(deps));

    QElapsedTimer loadClock;
    loadClock.start();
    try {
        // waitFor blocks until the load coroutine finishes; a thrown exception ends the bench with
        // status 1 before anything is printed to stdout.
        QCoro::waitFor(manager.loadModel(QStringLiteral("whisper-small.en")));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_models: %s\n", e.what());
        return 1;
    }
    const double loadMs = double(loadClock.nsecsElapsed()) / 1e6;

    const std::vector<float> jfk = ww::test::readWavSamples("audio/jfk.wav");
    std::printf("Model manager, live transcription on a generated small.en-shaped f16 model, 2 threads\n");
    std::printf("load_ms %.0f\n", loadMs);
    std::printf("%-9s %6s %10s %10s %10s %11s\n", "audio_s", "runs", "best_ms", "median_ms", "RTF", "peakRSS_MB");
    for (const double seconds : {5.0, 20.0}) {
        const std::vector<float> audio = speechOf(jfk, seconds);
        std::vector<double> runs;
        // Three runs per length; after sorting, index 1 is the median.
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer clock;
            clock.start();
            QCoro::waitFor(manager.transcribeLive(audio, QStringLiteral("en"), std::nullopt));
            runs.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        std::sort(runs.begin(), runs.end());
        // RTF is the median time over the audio length: 2500 ms for 5 s of speech gives 0.5. Peak
        // RSS is the high-water mark so far, so the 20 s row includes the 5 s row's peak.
        std::printf("%-9.0f %6zu %10.0f %10.0f %10.3f %11.0f\n", seconds, runs.size(), runs.front(), runs[runs.size() / 2],
                    runs[runs.size() / 2] / 1000.0 / seconds, peakRssMb());
    }
    return 0;
}

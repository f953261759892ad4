// Figures for dictation into another application, on Xvfb with PulseAudio and
// the accessibility bus: key-up to text in the target's field through the
// real recorder, shortcuts, overlay and injector with an instant scripted
// recogniser; the overlay's CPU use while recording; and the real app's peak
// memory idle and while dictating with a generated small.en model.
#include "dictation/controller/ScriptedDictation.h"

#include "FakeHttpServer.h"
#include "app/DefaultsStore.h"
#include "dictation/AudioRecorder.h"
#include "dictation/DictationAudioStore.h"
#include "dictation/DictationController.h"
#include "dictation/HotkeyManager.h"
#include "dictation/X11ShortcutBackend.h"
#include "engines/whisper/TestModel.h"
#include "overlay/LiveInjectionPorts.h"
#include "overlay/ScreenshotCaptureService.h"
#include "overlay/TextInjector.h"
#include "overlay/ui/RecordingOverlay.h"
#include "overlay/ui/RegionSelectionLayer.h"
#include "support/TestSupport.h"
#include "support/RunWithServices.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

// Imports the statically linked WendlePlugin so the overlay's QML types can be found.
Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace ww = wendle::whisper;
using wendle::test::waitUntil;

namespace {

const QString kSpeech = QStringLiteral(WENDLE_TESTDATA_DIR "/audio/jfk.wav");

// User plus system CPU time of the whole process, all threads included, in seconds.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// QProcess::execute blocks until xdotool exits, so each key or focus command has been sent when it
// returns.
void xdotool(const QStringList& args) { QProcess::execute(QStringLiteral("xdotool"), args); }

// Plays the first `seconds` of the speech sample into the virtual microphone.
void speak(double seconds)
{
    QFile file(kSpeech);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    // Skips the 4-byte data tag and its 4-byte size to reach the samples, then takes 2 bytes per
    // 16 kHz mono sample: 1.5 s is 48000 bytes, the layout pacat is told below.
    const QByteArray pcm = bytes.mid(bytes.indexOf("data") + 8, qsizetype(seconds * 16000) * 2);
    QProcess player;
    player.start(QStringLiteral("pacat"), {"--playback", "--device=micfeed", "--raw", "--format=s16le", "--rate=16000",
                                           "--channels=1", "--latency-msec=100"});
    player.waitForStarted();
    player.write(pcm);
    player.closeWriteChannel();
    // Waits up to 30 s for pacat to drain and exit, so the speech has been played before the
    // caller releases the keys.
    waitUntil([&] { return player.state() == QProcess::NotRunning; }, std::chrono::seconds(30));
}

// The test target: a window with a focused multi-line field that prints each change.
class Target {
public:
    Target()
    {
        // Waits for the target to print ready before searching, so its window exists; the first
        // window id xdotool prints is used.
        process_.start(QStringLiteral(DICTATION_TARGET), {});
        waitUntil([&] { return read().contains("ready"); });
        QProcess search;
        search.start("xdotool", {"search", "--onlyvisible", "--name", "^Dictation Target$"});
        search.waitForFinished();
        window_ = QString::fromUtf8(search.readAllStandardOutput()).section('\n', 0, 0).trimmed();
    }
    ~Target()
    {
        process_.terminate();
        process_.waitForFinished(3000);
    }
    void focus() { xdotool({"windowfocus", "--sync", window_}); }
    // Counts text: lines in all output seen so far, so the count only grows.
    int changes() { return int(read().count("text:")); }

private:
    QByteArray read()
    {
        // readAllStandardOutput drains what it returns, so output is kept in output_ and earlier
        // lines still count.
        output_ += process_.readAllStandardOutput();
        return output_;
    }
    QProcess process_;
    QByteArray output_;
    QString window_;
};

// WENDLE_BENCH_RUNS sets the run count when positive; otherwise 20 runs are made.
const int kRuns = qEnvironmentVariableIntValue("WENDLE_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("WENDLE_BENCH_RUNS") : 20;

void benchKeyUpToText()
{
    Target target;
    target.focus();
    ScriptedHost host;
    host.config = HotkeyConfig::defaultConfig();
    ScriptedModels models;
    models.loadedModel = QStringLiteral("whisper-tiny.en");
    // The scripted recogniser hands back this fixed text, so the timing leaves out recognition.
    models.answerText = QStringLiteral("And so my fellow Americans ask not what your country can do for you.");
    ScriptedPasses passes;
    RecordingOverlay overlay({[] { return ColorTheme::ocean; }, [] { return WaveformStyle::classic; }});
    x11::XTestInput clicks;
    QTemporaryDir folder;
    // The selector factory wires region selection to XTest clicks and lets it raise, measure and
    // step aside the overlay; clicks and overlay outlive the service within this function.
    ScreenshotCaptureService screenshots(
        {[&clicks, &overlay] {
             return std::make_unique<RegionSelectionLayerSelector>(
                 [&clicks](int b, QPoint p, unsigned m) { clicks.postClick(b, p.x(), p.y(), m); },
                 RegionSelectionLayer::OwnWindow{
                     [&overlay] { overlay.raise(); },
                     [&overlay] { return overlay.screenGeometry(); },
                     [&overlay](bool aside) { overlay.setSteppedAside(aside); },
                 });
         },
         {},
         {}},
        folder.filePath("shots"));
    QtInjectionClipboard clipboard;
    LiveInjectionDesktop desktop;
    TextInjector injector(clipboard, desktop);
    DictationAudioStore clips(folder.filePath("clips"));
    DictationController controller(DictationServices{host, models, passes, overlay, screenshots, injector, clips},
                                   std::make_unique<AudioRecorder>(),
                                   std::make_unique<HotkeyManager>(std::make_unique<X11ShortcutBackend>()),
                                   DictationController::Options{});
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        // Changes seen before this run; the run is timed until the count rises past it.
        const int before = target.changes();
        // The default push-to-talk of these shortcuts: Option+Shift.
        xdotool({"keydown", "alt", "keydown", "shift"});
        // A run whose recording does not start within 10 s is skipped and adds no sample.
        if (!waitUntil([&] { return host.state == DictationState::Recording; }, std::chrono::seconds(10)))
            continue;
        speak(1.5);
        QElapsedTimer clock;
        // The clock starts once xdotool has returned from sending the key-up.
        xdotool({"keyup", "shift", "keyup", "alt"});
        clock.start();
        if (waitUntil([&] { return target.changes() > before; }, std::chrono::seconds(10)))
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        // Waits for the controller to return to idle before the next run.
        waitUntil([&] { return host.state == DictationState::Idle; }, std::chrono::seconds(10));
        waitUntil([] { return false; }, std::chrono::milliseconds(700));  // the clipboard restore
    }
    if (ms.empty()) {
        std::printf("key-up to text in the target field: no dictation arrived\n");
        return;
    }
    // After sorting, index size/2 is the median and the last entry the slowest arrival.
    std::sort(ms.begin(), ms.end());
    std::printf("key-up to text in the target field (instant recogniser, %zu runs): median %.0f ms, worst %.0f ms\n",
                ms.size(), ms[ms.size() / 2], ms.back());
}

// A recorder that delivers no audio but reports a level swaying between 0 and 0.6 with a period of
// about 942 ms (2π × 150 ms), so the waveform keeps moving.
class SwayingLevel final : public AudioRecording {
public:
    QCoro::Task<std::optional<RecordingError>> startRecording() override { co_return std::nullopt; }
    std::vector<float> stopRecording() override { return {}; }
    bool isRecording() const override { return true; }
    float currentLevel() const override
    {
        return 0.3f + 0.3f * float(std::sin(double(clock_.elapsed()) / 150.0));
    }
    // A block every 85 ms, as a microphone at 48 kHz delivers 4096 frames.
    quint64 levelReadings() const override { return quint64(clock_.elapsed() / 85); }

private:
    // Started at construction, so levels and reading counts run from when the recorder was made.
    QElapsedTimer clock_ = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

void benchOverlayCpu()
{
    for (const WaveformStyle style : {WaveformStyle::classic, WaveformStyle::particleDots, WaveformStyle::liquidBlob}) {
        SwayingLevel level;
        RecordingOverlay overlay({[] { return ColorTheme::ocean; }, [style] { return style; }});
        overlay.showRecording(level);
        // The first 500 ms after showing are left out of the measurement.
        waitUntil([] { return false; }, std::chrono::milliseconds(500));
        const double start = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        waitUntil([] { return false; }, std::chrono::seconds(3));
        // Whole-process CPU over wall time: 0.3 s busy in a 3 s window prints 10 %.
        const double busy = cpuSeconds() - start;
        std::printf("overlay CPU while recording (%s waveform): %.1f %% of one core\n",
                    qPrintable(rawValue(style)), 100.0 * busy / (double(wall.nsecsElapsed()) / 1e9));
        // Hidden and given 300 ms before the next style's overlay is made.
        overlay.hide();
        waitUntil([] { return false; }, std::chrono::milliseconds(300));
    }
}

long peakKiB(qint64 pid)
{
    // VmHWM is the peak resident size the kernel records for that process, in kB; 0 is returned
    // when the file cannot be read or has no such line.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

void benchAppMemory()
{
    wendle::test::FakeHttpServer hub;
    QFile model(QString::fromStdString(
        ww::test::writeTestModel(ww::test::TestModelRecipe{}, ww::test::freshFolder("bench-hub"), "ggml-small.en.bin")));
    model.open(QIODevice::ReadOnly);
    wendle::test::FakeResponse response;
    response.contentType = "application/octet-stream";
    response.body = model.readAll();
    // The fake hub serves the generated model at this path; the app is pointed at the hub through
    // WENDLE_MODEL_HUB_URL below.
    hub.route("GET", QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-small.en.bin"), {response});

    {
        // Past onboarding, so the app's shortcuts are live.
        DefaultsStore store(DefaultsStore::standardPath());
        // The store is closed at the end of this block, before the app is started.
        store.setBool(QStringLiteral("hasCompletedOnboarding"), true);
    }
    Target target;
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("WENDLE_MODEL_HUB_URL", hub.baseUrl().toString() + '/');
    app.setProcessEnvironment(env);
    // Merged channels let the log lines searched below come from either stream.
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(WENDLE_BINARY), {});
    QByteArray log;
    // Accumulates everything the app has written and searches all of it, since readAll drains the
    // buffer.
    const auto logged = [&](const char* line) {
        log += app.readAll();
        return log.contains(line);
    };
    if (!waitUntil([&] { return logged("ensureModelReady: whisper-small.en ready"); }, std::chrono::seconds(60))) {
        std::printf("app memory: the model did not load\n");
        return;
    }
    // A 2 s pause after the ready line before the idle reading.
    waitUntil([] { return false; }, std::chrono::seconds(2));
    std::printf("app peak memory, idle with the model loaded: %.1f MiB\n", double(peakKiB(app.processId())) / 1024.0);

    target.focus();
    xdotool({"keydown", "alt"});
    waitUntil([&] { return logged("Recording started"); }, std::chrono::seconds(10));
    // 11 s of speech into the virtual microphone while the key is held.
    speak(11.0);
    xdotool({"keyup", "alt"});
    if (!waitUntil([&] { return logged("Text injected and added to history"); }, std::chrono::seconds(60))) {
        std::printf("app peak memory while dictating: the dictation did not finish\n");
    } else {
        std::printf("app peak memory, after an 11 s dictation: %.1f MiB\n",
                    double(peakKiB(app.processId())) / 1024.0);
    }
    app.terminate();
    app.waitForFinished(5000);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!wendle::bench::insideServices(argc, argv, {"--x11", "--pulse", "--a11y"}))
        return 1;
    // Line-buffered so each result line is written out as soon as it is printed, even when stdout
    // is a pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("WENDLE_TESTDATA_DIR", WENDLE_TESTDATA_DIR);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wendle"));
    benchAppMemory();
    benchKeyUpToText();
    benchOverlayCpu();
    return 0;
}

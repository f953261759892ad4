// Start-up cost of the central state with a large store: 10,000 dictations,
// 1,000 file transcriptions and 500 meetings. The store is seeded once, then
// the load is measured in a fresh process (so its peak memory is the load's
// own), together with the time of one history save at that size.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "base/records/JsonValues.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

// These three counts size the seeded store, and measure checks the loaded lists against them. A
// mismatch makes the child exit with 1.
constexpr int kDictations = 10'000;
constexpr int kFiles = 1'000;
constexpr int kMeetings = 500;

// Encodes an array into the bytes stored under one store key; value() takes the result straight
// out of what the encoder returns.
QByteArray encoded(const QJsonArray& array)
{
    return wendle::json::encode(array).value();
}

// Builds the whole data set in the parent before any AppState exists. The i-th dictation and file
// are i seconds older than now, and the i-th meeting is i days older. Both disk-recovery flags are
// also stored as already attempted.
void seed(const QString& storePath)
{
    DefaultsStore store(storePath);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonArray history;
    for (int i = 0; i < kDictations; ++i) {
        history.append(TranscriptionEntry{QUuid::createUuid(),
                                          QStringLiteral("Dictation number %1 with a handful of ordinary words in it.").arg(i),
                                          QStringLiteral("whisper-small.en"), now.addSecs(-i), 4.5, QStringLiteral("en")}
                           .toJson());
    }
    QJsonArray files;
    for (int i = 0; i < kFiles; ++i) {
        FileTranscriptionEntry e;
        e.id = QUuid::createUuid();
        e.fileName = QStringLiteral("recording-%1.m4a").arg(i);
        e.dateAdded = now.addSecs(-i);
        e.status = FileTranscriptionStatus{FileTranscriptionStatus::Completed{}};
        e.language = QStringLiteral("en");
        e.folderName = QStringLiteral("recording-%1").arg(i);
        // Each file gets twenty 5-second segments: segment s spans s*5 to s*5+5 seconds. For
        // example, s = 3 covers 15 to 20 s, so a file holds 100 s of text.
        for (int s = 0; s < 20; ++s)
            e.segments.append({QUuid::createUuid(), s * 5.0, s * 5.0 + 5, QStringLiteral("segment text %1").arg(s),
                               QStringLiteral("segment text %1").arg(s), std::nullopt});
        files.append(e.toJson());
    }
    QJsonArray meetings;
    for (int i = 0; i < kMeetings; ++i) {
        MeetingEntry m;
        m.id = QUuid::createUuid();
        m.title = QStringLiteral("Meeting %1").arg(i);
        m.date = now.addDays(-i);
        m.duration = 1800;
        m.status = MeetingStatus{MeetingStatus::Completed{}};
        m.processingProgress = 1;
        m.stage = MeetingStage::Completed;
        m.exportFolderName = QStringLiteral("meeting-%1").arg(i);
        m.summaryFilePath = QStringLiteral("Meetings/meeting-%1/summary.md").arg(i);
        m.oneLiner = QStringLiteral("What was decided in meeting %1.").arg(i);
        m.audioFilePath = QUrl::fromLocalFile(QStringLiteral("/tmp/audio.wav"));
        m.language = QStringLiteral("en");
        m.consentAcknowledgedAt = m.date;
        meetings.append(m.toJson());
    }
    // Each array goes under its own key in the same store file that the child later opens.
    store.setData(QStringLiteral("transcriptionHistory"), encoded(history));
    store.setData(QStringLiteral("fileTranscriptions"), encoded(files));
    store.setData(QStringLiteral("meetings"), encoded(meetings));
    store.setBool(QStringLiteral("transcriptionDiskRecoveryAttempted"), true);
    store.setBool(QStringLiteral("meetingDiskRecoveryAttempted"), true);
}

// ru_maxrss is in KiB on Linux, so dividing by 1024 gives MiB. It is the peak for the whole
// process so far, which is why the load is measured in a process of its own.
double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Points the dictionary file and the Documents folder at the scratch folder, so AppState creates
// nothing outside it.
AppState::Options options(DefaultsStore& store, const QString& scratch)
{
    AppState::Options o;
    o.store = &store;
    o.personalDictionaryPath = QDir(scratch).filePath(QStringLiteral("personal-dictionary.json"));
    o.documentsDirectory = QDir(scratch).filePath(QStringLiteral("Documents"));
    return o;
}

// Runs in the child. It times building DefaultsStore plus AppState together, then checks all three
// list sizes before printing any figure.
int measure(const QString& storePath, const QString& scratch)
{
    QElapsedTimer clock;
    clock.start();
    DefaultsStore store(storePath);
    AppState state(options(store, scratch));
    // Dividing nanoseconds by 1e6 gives milliseconds with fractions; for example, 183,400,000 ns
    // becomes 183.4 ms.
    const double loadMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // Read straight after the load and before the saves below, which could raise the peak further.
    const double rss = peakRssMiB();
    if (state.transcriptionHistory().size() != kDictations || state.fileTranscriptions().size() != kFiles ||
        state.meetings().size() != kMeetings) {
        std::fprintf(stderr, "the store did not load in full\n");
        return 1;
    }
    // Fifteen saves are sorted, so saves[7] is the median and front and back are the extremes.
    std::vector<double> saves;
    for (int i = 0; i < 15; ++i) {
        clock.restart();
        state.saveTranscriptionHistory();
        saves.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(saves.begin(), saves.end());
    std::printf("state load with %d dictations, %d file transcriptions, %d meetings: %.1f ms\n", kDictations, kFiles,
                kMeetings, loadMs);
    std::printf("peak memory after the load: %.1f MiB\n", rss);
    std::printf("one history save (%d entries): median %.2f ms, min %.2f ms, max %.2f ms\n", kDictations,
                saves[saves.size() / 2], saves.front(), saves.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Child mode: the parent relaunches this program with "--measure", the store path and the
    // scratch path, which makes four arguments counting the program name.
    if (args.size() == 4 && args.at(1) == QLatin1String("--measure"))
        return measure(args.at(2), args.at(3));

    // Everything happens inside a private folder: the user's own data is never read or written.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 2;
    // Set before seeding and before the child starts, so the child inherits them and data folders
    // resolve inside the scratch folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("data"))));
    qputenv("HOME", QFile::encodeName(scratch.path()));
    const QString storePath = scratch.filePath(QStringLiteral("defaults.sqlite3"));
    seed(storePath);
    // The load runs in a fresh process, so its peak RSS leaves out the memory used while seed
    // built 11,500 entries. The child's output goes straight to this terminal.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure"), storePath, scratch.path()});
    child.waitForFinished(-1);
    // A crashed or killed child reports 1; otherwise the child's own exit code is passed on.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

// The Meetings page with 500 meetings: the time the list takes to follow one
// changed record (the state's change and the list's redraw of that row), and
// the transcript tab opening a 3-hour speaker transcript (2,700 turns): the
// time until its rows are shown and the process's peak memory.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "meetings/ui/MeetingListModel.h"
#include "meetings/ui/MeetingTranscriptTab.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int meetingCount = 500;
constexpr int turnCount = 2700;  // one turn every 4 s for 3 hours

// Returns the process's high-water resident size; on Linux ru_maxrss is in kilobytes and never
// goes down, so later readings include every earlier peak.
long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QList<MeetingEntry> meetings()
{
    QList<MeetingEntry> list;
    // Meeting i is dated i days after a start two years back, so the 500 dates span about 1.4
    // years and all lie in the past.
    const QDateTime start = QDateTime::currentDateTimeUtc().addYears(-2);
    for (int i = 0; i < meetingCount; ++i) {
        MeetingEntry m;
        m.id = QUuid::createUuid();
        m.title = QStringLiteral("Weekly sync %1").arg(i);
        m.date = start.addSecs(qint64(i) * 86400);
        m.duration = 1800 + i;
        m.status.value = MeetingStatus::Completed{};
        m.oneLiner = QStringLiteral("Decisions about the roadmap, number %1").arg(i);
        m.summaryFilePath = QStringLiteral("Meetings/weekly-sync-%1/summary.md").arg(i);
        m.stage = MeetingStage::Completed;
        list.append(m);
    }
    return list;
}

QByteArray threeHourTranscript()
{
    // Seventeen words; word w of turn i is entry (i*7 + w*3) mod 17, so turn 0 begins with words
    // 0, 3, 6 and turn 1 with 7, 10, 13.
    static const QStringList words = QStringLiteral(
        "we should ship the roadmap after the budget review and ask legal about the contract before friday")
                                         .split(u' ');
    QJsonArray segments;
    for (int i = 0; i < turnCount; ++i) {
        QStringList text;
        for (int w = 0; w < 11; ++w)
            text << words[(i * 7 + w * 3) % words.size()];
        // Speakers cycle S1 to S4, matching speakerCount; each turn starts 4 s after the previous
        // one and lasts 3.8 s, so the last turn starts at 10796 s.
        segments.append(QJsonObject{{"speakerId", QStringLiteral("S%1").arg(1 + i % 4)},
                                    {"startTime", i * 4.0},
                                    {"endTime", i * 4.0 + 3.8},
                                    {"text", text.join(u' ')}});
    }
    return QJsonDocument(QJsonObject{{"segments", segments}, {"speakerCount", 4}}).toJson(QJsonDocument::Compact);
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Set before QCoreApplication exists, so anything that resolves home or XDG paths from the
    // environment uses the temporary folder.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(".local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(".config").toUtf8());
    QCoreApplication app(argc, argv);

    DefaultsStore store(QDir(home.path()).filePath(QStringLiteral("defaults.sqlite3")));
    AppState::Options options;
    options.store = &store;
    options.documentsDirectory = QDir(home.path()).filePath(QStringLiteral("Documents"));
    AppState state(std::move(options));
    // Loaded before the list model is built, so the model starts with all 500 rows and the timed
    // rounds see only single-record changes.
    state.setMeetings(meetings());

    MeetingListModel list(state);
    std::vector<double> micros;
    for (int round = 0; round < 200; ++round) {
        // 37 and 500 share no factor, so the 200 rounds edit 200 different rows; round 14, for
        // example, edits row 518 mod 500 = 18.
        const int row = (round * 37) % meetingCount;
        QElapsedTimer timer;
        timer.start();
        state.modifyMeetings([row, round](QList<MeetingEntry>& all) {
            all[row].processingProgress = round;
            all[row].oneLiner = QStringLiteral("Changed %1").arg(round);
        });
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    // After sorting, index 100 of the 200 samples is the median and index 190 the 95th percentile.
    std::sort(micros.begin(), micros.end());
    std::printf("meeting list, one record changed among %d: median %.1f us, p95 %.1f us\n", meetingCount,
                micros[micros.size() / 2], micros[micros.size() * 95 / 100]);

    const QString file = QDir(home.path()).filePath(QStringLiteral("diarized.json"));
    {
        QSaveFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(threeHourTranscript());
        out.commit();
    }
    const QUuid id = state.meetings().first().id;
    state.modifyMeetings([&file](QList<MeetingEntry>& all) {
        all.first().diarizedTranscriptFilePath = QUrl::fromLocalFile(file);
    });
    // Because the peak only rises, the later difference is how far opening the tab pushed the
    // high-water mark, and 0 if it stayed below an earlier peak.
    const long before = peakKilobytes();
    QElapsedTimer timer;
    timer.start();
    MeetingTranscriptTab tab(state, id);
    // Runs the event loop, waiting at most 10 ms per pass, until the tab leaves its loading state,
    // so the timer covers loading through to the rows being ready.
    while (tab.kind() == QLatin1String("loading"))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const double loadMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("transcript tab, 3-hour speaker transcript (%d turns, %lld KB file): loaded in %.1f ms, %d rows\n",
                turnCount, QFileInfo(file).size() / 1024, loadMs, tab.rowCount());
    std::printf("transcript tab peak memory: %ld KB (%ld KB more than before opening it)\n", peakKilobytes(),
                peakKilobytes() - before);
    // Exits 1 unless the tab ends up diarized with one row per turn, so a failed or partial load
    // cannot pass as a fast one.
    return tab.kind() == QLatin1String("diarized") && tab.rowCount() == turnCount ? 0 : 1;
}

// The transcriptions page under load: how long one progress report of the
// running job takes to rebuild a list of 1,000 entries, how long the detail
// view of a 10,000-segment transcript takes to open (paragraphs and the
// first rows), and the peak memory with it open.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "transcribe/FileTranscriptionService.h"
#include "transcribe/ui/TranscribeViewModel.h"
#include "transcribe/ui/TranscriptionDetailViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kEntries = 1'000;
constexpr int kSegments = 10'000;
constexpr int kRuns = 50;

// Builds one entry whose segments start every 3 s and last 2.5 s (segment 2 spans 6.0 to 8.5),
// with speakers S1, S2 and S3 in turn. `dateAdded` steps back one second per index, so a larger
// `i` is older.
FileTranscriptionEntry entry(int i, FileTranscriptionStatus status, int segments)
{
    FileTranscriptionEntry e;
    e.id = QUuid::createUuid();
    e.fileName = QStringLiteral("recording-%1.m4a").arg(i);
    e.dateAdded = QDateTime::currentDateTime().addSecs(-i);
    e.status = std::move(status);
    e.duration = 600;
    for (int s = 0; s < segments; ++s) {
        const QString text = QStringLiteral("Segment %1 carries a dozen or so ordinary spoken words of the talk.").arg(s);
        e.segments.append({QUuid::createUuid(), s * 3.0, s * 3.0 + 2.5, text, text,
                           QStringLiteral("S%1").arg(s % 3 + 1)});
    }
    return e;
}

// Takes the element at index size / 2 of the sorted copy: with 50 runs that is the 26th smallest,
// with 10 runs the 6th.
double medianMs(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    DefaultsStore store(QDir(dir.path()).filePath(QStringLiteral("defaults.sqlite3")));
    AppState::Options options;
    options.store = &store;
    AppState state(std::move(options));
    FileTranscriptionService service(FileTranscriptionDependencies{});

    QList<FileTranscriptionEntry> entries;
    // Only the first entry is Processing; the other 999 are Completed. Every entry carries 20
    // segments, so the list cost is not dominated by transcript size.
    entries.append(entry(0, {FileTranscriptionStatus::Processing{0.1}}, 20));
    for (int i = 1; i < kEntries; ++i)
        entries.append(entry(i, {FileTranscriptionStatus::Completed{}}, 20));
    state.setFileTranscriptions(entries);

    // The page exists before the loop, so each timed step measures only its reaction to a changed
    // list, not its first build.
    TranscribeViewModel page(state, service, nullptr, TranscribeViewModel::MetadataFetch(), TranscribeViewModel::AnalyticsCapture());
    std::vector<double> rebuilds;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        // Only work done synchronously inside `modifyFileTranscriptions` is timed. No events are
        // processed afterwards, so anything the page defers to the event loop is not counted.
        state.modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) {
            // Progress rises by 0.01 per run, from 0.10 to 0.59, so no report repeats the previous
            // value.
            list.first().status = {FileTranscriptionStatus::Processing{0.1 + run * 0.01}};
        });
        rebuilds.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("transcriptions list, %d entries: one progress report rebuilds it in %.2f ms (median of %d)\n", kEntries,
                medianMs(rebuilds), kRuns);

    const FileTranscriptionEntry longOne = entry(kEntries, {FileTranscriptionStatus::Completed{}}, kSegments);
    // The long entry is prepended to the state so that the detail view below can find it by its
    // id.
    state.modifyFileTranscriptions([&](QList<FileTranscriptionEntry>& list) { list.prepend(longOne); });
    std::vector<double> opens;
    qsizetype paragraphs = 0;
    for (int run = 0; run < 10; ++run) {
        QElapsedTimer timer;
        timer.start();
        // A fresh detail view is built on each of the 10 runs, so no paragraphs or rows carry over
        // from an earlier run.
        TranscriptionDetailViewModel detail(longOne.id, state, service, nullptr, nullptr);
        paragraphs = detail.paragraphs().size();
        auto* rows = qobject_cast<QAbstractItemModel*>(detail.segments());
        for (int row = 0; row < 30; ++row)
            for (int role = TranscriptSegmentsModel::SegmentIdRole; role <= TranscriptSegmentsModel::EditedRole; ++role)
                rows->data(rows->index(row, 0), role);
        opens.push_back(timer.nsecsElapsed() / 1e6);
    }
    // This view stays alive until `main` returns, and its paragraphs are built, so the peak memory
    // below includes an open 10,000-segment transcript.
    TranscriptionDetailViewModel kept(longOne.id, state, service, nullptr, nullptr);
    kept.paragraphs();
    std::printf("detail view of %d segments: opens with %lld paragraphs and its first 30 rows in %.2f ms (median of 10)\n",
                kSegments, static_cast<long long>(paragraphs), medianMs(opens));

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // `ru_maxrss` is in kilobytes on Linux; dividing by 1024 gives the figure printed as MB.
    std::printf("peak memory with the detail view open: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}

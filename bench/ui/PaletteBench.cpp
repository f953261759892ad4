// The command palette rescans every record on each keystroke: time per
// keystroke for short and long queries over a large store (10,000
// dictations, 1,000 notes, 200 meetings, 500 transcribed files), and the
// process's peak memory.
#include "base/records/TranscriptionEntry.h"
#include "meetings/records/MeetingEntry.h"
#include "notes/records/NoteEntry.h"
#include "transcribe/records/FileTranscriptionEntry.h"
#include "ui/onboarding/CommandPaletteSearch.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>

namespace {

// Sentences are drawn from these 16 words. Two carry non-ASCII letters, so the searched text is
// not pure ASCII.
const QStringList words{"budget", "review", "meeting", "customer", "roadmap", "launch", "design", "café",
                        "weekly", "planning", "invoice", "hiring", "feedback", "release", "naïve", "sprint"};

// Word i is words[(seed * 7 + i * 13) % 16]: seed 0 with length 3 gives "budget release invoice.".
QString sentence(int seed, int length)
{
    QStringList picked;
    for (int i = 0; i < length; ++i)
        picked << words[(seed * 7 + i * 13) % words.size()];
    return picked.join(u' ') + u'.';
}

struct Store {
    QList<TranscriptionEntry> dictations;
    QList<NoteEntry> notes;
    QList<MeetingEntry> meetings;
    QList<FileTranscriptionEntry> files;

    Store()
    {
        // Spacings keep every record inside the three years: 10,000 × 9,000 s, 1,000 × 80,000 s,
        // 200 × 400,000 s and 500 × 150,000 s are each at most 90,000,000 s, under the 94.6
        // million in three years.
        const QDateTime start = QDateTime::currentDateTimeUtc().addYears(-3);
        for (int i = 0; i < 10000; ++i) {
            TranscriptionEntry d;
            d.id = QUuid::createUuid();
            d.text = sentence(i, 25);
            d.timestamp = start.addSecs(i * 9000);
            dictations.append(d);
        }
        for (int i = 0; i < 1000; ++i) {
            NoteEntry n;
            n.id = QUuid::createUuid();
            n.title = sentence(i, 3);
            n.rawText = sentence(i + 1, 120);
            n.updatedAt = start.addSecs(i * 80000);
            notes.append(n);
        }
        for (int i = 0; i < 200; ++i) {
            MeetingEntry m;
            m.id = QUuid::createUuid();
            m.title = sentence(i, 4);
            m.oneLiner = sentence(i + 2, 12);
            m.date = start.addSecs(i * 400000);
            meetings.append(m);
        }
        for (int i = 0; i < 500; ++i) {
            FileTranscriptionEntry f;
            f.id = QUuid::createUuid();
            f.fileName = QStringLiteral("recording-%1.mp3").arg(i);
            // Each file gets 40 segments of 15 words, seeded i * 40 + s, so no two segments in the
            // store share a seed.
            for (int s = 0; s < 40; ++s) {
                FileTranscriptionSegment segment;
                segment.text = sentence(i * 40 + s, 15);
                f.segments.append(segment);
            }
            f.dateAdded = start.addSecs(i * 150000);
            files.append(f);
        }
    }
};

const Store& store()
{
    // Built once on the first call. That call comes before the first timed loop, so the store's
    // construction is not part of any measured keystroke.
    static const Store instance;
    return instance;
}

void BM_PaletteKeystroke(benchmark::State& state, const char* query)
{
    const Store& s = store();
    // The sources are assembled once per benchmark, outside the timed loop.
    const CommandPaletteSources sources{s.dictations, s.notes, s.meetings, s.files};
    const QString text = QString::fromUtf8(query);
    for (auto _ : state)
        benchmark::DoNotOptimize(CommandPaletteSearch::results(text, sources));
}
// Each capture registers the same function under its own name with a fixed query; the empty query
// measures the suggestions shown before typing.
BENCHMARK_CAPTURE(BM_PaletteKeystroke, one_character, "b")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaletteKeystroke, three_characters, "bud")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaletteKeystroke, ten_characters, "customer r")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaletteKeystroke, empty_query_suggestions, "")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The peak covers the store and every benchmark run, since it is read after all have finished.
    std::printf("palette peak RSS: %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}

// The notes page over 5,000 stored notes: loading the page (every note file
// read and the first rows made), one search keystroke, one typed character
// in the oldest note (its row moves to the top), and the peak memory.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "notes/ui/NotesPageModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int noteCount = 5000;

// Text of `length` words drawn from a small vocabulary of plain and accented
// words, different for each seed.
QString sentence(int seed, int length)
{
    // Sixteen words; word i is entry (seed*31 + 5*i*i + i) mod 16, and every ninth word is
    // followed by a period. For seed 0 the first two words are agenda and follow-up.
    static const QStringList vocabulary = QStringLiteral(
        "agenda budget café client deadline draft follow-up hiring invoice naïve notes offsite "
        "quarter roadmap sprint status").split(u' ');
    QString text;
    for (int i = 0; i < length; ++i) {
        text += vocabulary[(seed * 31 + i * i * 5 + i) % vocabulary.size()];
        text += (i % 9 == 8) ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    // Removes the space left after the last word.
    return text.trimmed();
}

// A data folder with 5,000 note files, written once per run.
struct Folder {
    QTemporaryDir root;
    QString documents = root.filePath(QStringLiteral("Documents"));

    Folder()
    {
        const QString notes = QDir(documents).filePath(QStringLiteral("Wendle/Notes/default"));
        QDir().mkpath(notes);
        // Each note gets texts from seeds i and i+1 and timestamps i × 20000 s after a start three
        // years back.
        const QDateTime start = QDateTime::currentDateTimeUtc().addYears(-3);
        for (int i = 0; i < noteCount; ++i) {
            NoteEntry n{QUuid::createUuid(), sentence(i, 3), sentence(i + 1, 150), start.addSecs(i * 20000),
                        start.addSecs(i * 20000), 0, QStringLiteral("en"), {}};
            // The file name is the note's id in upper case without braces, plus .json.
            QSaveFile file(QDir(notes).filePath(n.id.toString(QUuid::WithoutBraces).toUpper() + ".json"));
            file.open(QIODevice::WriteOnly);
            file.write(QJsonDocument(n.toJson()).toJson(QJsonDocument::Compact));
            file.commit();
        }
    }
};

Folder& folder()
{
    // Built on first call and shared by every benchmark, so the 5,000 files are written once per
    // process.
    static Folder instance;
    return instance;
}

// Members are destroyed in reverse order, page then state then store, so the store outlives the
// AppState that holds only a raw pointer to it.
struct Page {
    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> state;
    std::unique_ptr<NotesPageModel> page;

    Page()
    {
        store = std::make_unique<DefaultsStore>(folder().root.filePath(QStringLiteral("defaults.sqlite3")));
        AppState::Options options;
        options.store = store.get();
        options.documentsDirectory = folder().documents;
        options.personalDictionaryPath = folder().root.filePath(QStringLiteral("dictionary.json"));
        state = std::make_unique<AppState>(std::move(options));
        page = std::make_unique<NotesPageModel>(*state, NotesPageServices{});
        // Called in the constructor, so BM_PageLoad's timed loop covers reading the note files
        // along with building the objects.
        page->pageShown();
    }
};

void BM_PageLoad(benchmark::State& state)
{
    // Creates the folder before the timed loop so writing the files is not counted.
    folder();
    for (auto _ : state) {
        Page p;
        NoteListModel& list = p.page->list();
        // Reads the subtitle of the first 20 rows; DoNotOptimize keeps the reads from being
        // optimised away.
        for (int row = 0; row < 20; ++row)
            benchmark::DoNotOptimize(list.data(list.index(row), NoteListModel::SubtitleRole));
        if (list.rowCount() != noteCount)
            state.SkipWithError("not every note was listed");
    }
}
// Fixed at three iterations, each building a whole page over all 5,000 files.
BENCHMARK(BM_PageLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchKeystroke(benchmark::State& state, const char* query)
{
    Page p;
    const QString text = QString::fromUtf8(query);
    const QString shorter = text.chopped(1);
    for (auto _ : state) {
        // Only typing the last character is timed; the untimed step back to the shorter text makes
        // every iteration type the same character onto the same prefix. For "b" the shorter text
        // is empty.
        p.page->setSearchText(text);
        state.PauseTiming();
        p.page->setSearchText(shorter);
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_SearchKeystroke, one_character, "b")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, three_characters, "bud")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, across_words, "café cl")->Unit(benchmark::kMillisecond);

void BM_TypeInOldestNote(benchmark::State& state)
{
    Page p;
    int typed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Outside the timing, the note is selected again by id and the new text built: the current
        // text plus one letter cycling a to z, so the note grows by one character per iteration.
        p.page->selectNote(p.state->notes().last().id.toString());
        const QString text = p.page->editingText() + QChar(u'a' + (typed++ % 26));
        state.ResumeTiming();
        p.page->setEditingText(text);
    }
}
BENCHMARK(BM_TypeInOldestNote)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The peak covers every benchmark run in this process; ru_maxrss in kilobytes is shown in MiB.
    std::printf("notes page peak RSS: %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}

// Time of all text passes together on one dictation (fillers and repeats,
// grammar checker, dictionary correction with a 500-word personal dictionary,
// formatting without a provider, normalisation), for a 50-word and a
// 2,000-word text, and the peak memory of the process.
#include "textproc/DictionaryCorrector.h"
#include "textproc/FormattingService.h"
#include "textproc/GrammarCorrector.h"
#include "textproc/TextNormalizer.h"

#include "base/WendleLog.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>

namespace {

const QStringList kWords = {
    "so", "um", "i", "think", "the", "the", "meeting", "on", "monday", "went", "well", "and", "we", "agreed",
    "to", "ship", "a", "update", "by", "march", "twenty", "first", "it", "costs", "five", "hundred", "dollars",
    "please", "email", "john", "at", "example", "dot", "com", "kuber", "netties", "cluster", "could", "of",
    "been", "faster", "uh", "at", "seven", "thirty", "pm", "open", "ai", "models", "are", "an", "useful",
    "tool", "for", "our", "team", "shivaun", "said", "that", "linux", "servers", "need", "patching",
};

QString dictation(int words)
{
    QRandomGenerator random(42);
    QStringList text;
    for (int i = 0; i < words; ++i) {
        QString word = kWords.at(random.bounded(int(kWords.size())));
        if (random.bounded(12) == 0)
            word += QLatin1Char('.');
        else if (random.bounded(15) == 0)
            word += QLatin1Char(',');
        text.append(word);
    }
    return text.join(QLatin1Char(' '));
}

PersonalDictionary dictionaryOf(int entries)
{
    QRandomGenerator random(7);
    PersonalDictionary dictionary;
    const QString consonants = QStringLiteral("bcdfghjklmnprstvz");
    const QString vowels = QStringLiteral("aeiou");
    while (dictionary.entries.size() < entries) {
        QString word;
        const int syllables = random.bounded(2, 5);
        for (int s = 0; s < syllables; ++s) {
            word += consonants.at(random.bounded(int(consonants.size())));
            word += vowels.at(random.bounded(int(vowels.size())));
        }
        word[0] = word[0].toUpper();
        std::optional<QStringList> aliases;
        if (random.bounded(4) == 0)
            aliases = QStringList{word.toLower() + QStringLiteral("s")};
        dictionary.add(PersonalDictionaryEntry::create(word, aliases));
    }
    dictionary.add(PersonalDictionaryEntry::create("Kubernetes"));
    dictionary.add(PersonalDictionaryEntry::create("OpenAI"));
    dictionary.add(PersonalDictionaryEntry::create("Siobhan", QStringList{"shivaun"}));
    return dictionary;
}

// The passes in the order a dictation runs them. The grammar stage is timed
// without its thread hop and fallback timer: those wait, they do not work.
QString runAllPasses(const QString& text, const PersonalDictionary& dictionary)
{
    const QString cleaned = GrammarCorrector::removeFillersAndStutters(text);
    const QString checked = GrammarCorrector::correctWithLibrary(cleaned);
    const auto prepared = DictionaryCorrector::PreparedDictionary::prepare(dictionary);
    const QString corrected = DictionaryCorrector::correct(checked, prepared);
    const QString formatted = QCoro::waitFor(FormattingService::shared().format(corrected, "en", FormattingKind::live));
    return TextNormalizer::normalize(formatted);
}

void allPasses(benchmark::State& state)
{
    const QString text = dictation(int(state.range(0)));
    const PersonalDictionary dictionary = dictionaryOf(500);
    GrammarCorrector::correctWithLibrary(QStringLiteral(" "));  // the checker's one-time dictionary load
    for (auto _ : state)
        benchmark::DoNotOptimize(runAllPasses(text, dictionary));
    state.SetLabel(QStringLiteral("%1 words, %2 dictionary entries").arg(state.range(0)).arg(dictionary.entries.size()).toStdString());
}

// The stages one by one on the same text, to show where the time goes.
void grammarStage(benchmark::State& state)
{
    const QString text = dictation(int(state.range(0)));
    GrammarCorrector::correctWithLibrary(QStringLiteral(" "));
    for (auto _ : state)
        benchmark::DoNotOptimize(GrammarCorrector::correctWithLibrary(GrammarCorrector::removeFillersAndStutters(text)));
}

void dictionaryStage(benchmark::State& state)
{
    const QString text = dictation(int(state.range(0)));
    const PersonalDictionary dictionary = dictionaryOf(500);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            DictionaryCorrector::correct(text, DictionaryCorrector::PreparedDictionary::prepare(dictionary)));
}

void normaliserStage(benchmark::State& state)
{
    const QString text = dictation(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(TextNormalizer::normalize(text));
}

}  // namespace

BENCHMARK(allPasses)->Arg(50)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(grammarStage)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(dictionaryStage)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(normaliserStage)->Arg(2000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The dictionary corrector logs its pair matches; keep them out of the
    // app's own log file.
    QTemporaryDir scratch;
    WendleLog::setPath(scratch.filePath(QStringLiteral("bench.log")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("bench_textproc: peak RSS %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}

// How long the shell's drawing takes: the Markdown of a long meeting summary,
// the 512-point app icon and the tray icon with its badges.
#include "views/SelectableMarkdown.h"
#include "overlay/AppIconManager.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>

namespace {

QString summaryDocument(int sections)
{
    QString markdown = QStringLiteral("# Weekly planning\n\n> Decisions on the release and the hiring plan.\n\n");
    for (int s = 0; s < sections; ++s) {
        markdown += QStringLiteral("## Topic %1\n\n").arg(s);
        markdown += QStringLiteral("The team agreed on **three** changes and one *open* question about `config.yaml`, "
                                   "see [the notes](https://example.com/notes/%1).\n\n").arg(s);
        for (int i = 1; i <= 5; ++i)
            markdown += QStringLiteral("- Item %1 with **bold** text and a `code` span\n").arg(i);
        // The two numbered items use the period and the parenthesis forms of list marker, so both
        // forms are parsed in every section.
        markdown += QStringLiteral("1. First step\n2) Second step\n\n---\n\n```\nlet x = %1\n```\n").arg(s);
    }
    return markdown;
}

// Times rendering for 10 and 100 sections; bytes processed counts two bytes per QChar of the
// source, so the throughput is of input text, and the lines counter reports how many newlines the
// document holds.
void BM_RenderMarkdown(benchmark::State& state)
{
    const QString markdown = summaryDocument(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SelectableMarkdown::renderMarkdown(markdown, true));
    state.SetBytesProcessed(state.iterations() * markdown.size() * qint64(sizeof(QChar)));
    state.counters["lines"] = double(markdown.count(u'\n'));
}
BENCHMARK(BM_RenderMarkdown)->Arg(10)->Arg(100);

void BM_MarkdownToRichText(benchmark::State& state)
{
    // Rendered once, outside the loop, so only the conversion of the rendered result to HTML is
    // timed.
    const auto rendered = SelectableMarkdown::renderMarkdown(summaryDocument(100), false);
    for (auto _ : state)
        benchmark::DoNotOptimize(rendered.toHtml(Qt::blue, true));
}
BENCHMARK(BM_MarkdownToRichText);

void BM_RenderAppIcon512(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(AppIconManager::renderIcon(AppIconManager::appIconSize, ColorTheme::ocean, true));
}
BENCHMARK(BM_RenderAppIcon512)->Unit(benchmark::kMillisecond);

void BM_TrayIconWithBadge(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(AppIconManager::menuBarIconWithRecordingBadge(ColorTheme::sunset, false, 2.0));
}
BENCHMARK(BM_TrayIconWithBadge);

}  // namespace

int main(int argc, char** argv)
{
    // The platform must be set before QGuiApplication is built, since the application picks it
    // then; offscreen lets the icons and text be drawn with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MiB; it is the peak over every
    // benchmark that ran in this process.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("bench_app_shell peak RSS: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return 0;
}

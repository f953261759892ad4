// The main window's own pages over a history of 10,000 dictations spread
// over three years: the home statistics and heat-map cache, one heat-map
// snapshot, the history's day groups with the first three groups' rows, and
// loading the home and history pages on the offscreen platform.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "shell/ShellViews.h"
#include "views/ThemePalette.h"
#include "ui/main/ActivityHeatMap.h"
#include "ui/main/HistoryListModel.h"
#include "ui/main/HomeStatistics.h"
#include "ui/main/MainWindowNavigation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

#include <sys/resource.h>

// Links in the statically built QML plugin so that files under qrc:/qt/qml/Wendle/ can be loaded
// below.
Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

constexpr int kDictations = 10'000;

QList<TranscriptionEntry> threeYears()
{
    QList<TranscriptionEntry> history;
    const QDateTime now = QDateTime::currentDateTime();
    // Three 365-day years is 94,608,000 s. The value is 64-bit because span * i reaches about
    // 9.46e11 at i = 9999, beyond int range.
    const qint64 span = 3LL * 365 * 86400;
    // Consecutive entries are 9,460 or 9,461 s apart (about 2.6 h); i = 0 gives the newest at two
    // minutes ago.
    for (int i = kDictations - 1; i >= 0; --i) {
        // Oldest first, evenly spread, the newest a few minutes old.
        const QDateTime at = now.addSecs(-(span * i / kDictations) - 120);
        history.append(TranscriptionEntry{QUuid::createUuid(),
                                          QStringLiteral("Dictation %1 with a handful of ordinary words in it.").arg(i),
                                          QStringLiteral("whisper-small.en"), at, 4.5, QStringLiteral("en")});
    }
    return history;
}

double ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// The time covers compiling and creating the component plus one pass of pending events. A failed
// load is reported on stderr but its time is still returned.
double loadPage(QQmlEngine& engine, const QString& file)
{
    QElapsedTimer timer;
    timer.start();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/") + file));
    std::unique_ptr<QObject> page(component.create());
    QCoreApplication::processEvents();
    const double elapsed = ms(timer);
    if (!page)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(file), qPrintable(component.errorString()));
    return elapsed;
}

}  // namespace

int main(int argc, char** argv)
{
    // Set before `QGuiApplication` is constructed, because the platform is chosen then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir scratch;
    // Points the XDG data directory into the scratch folder, so data written there during the run
    // disappears with it.
    qputenv("XDG_DATA_HOME", QDir(scratch.path()).filePath("data").toUtf8());

    DefaultsStore store(QDir(scratch.path()).filePath("defaults.sqlite"));
    AppState::Options options;
    options.store = &store;
    AppState state(std::move(options));
    state.setHasCompletedOnboarding(true);
    const QList<TranscriptionEntry> history = threeYears();
    qint64 totalWords = 0;
    // Totals are counted with the app's own `wordCount`, so the home statistics agree with the
    // history they summarise.
    for (const TranscriptionEntry& entry : history)
        totalWords += AppState::wordCount(entry.text);
    state.setTranscriptionHistory(history);
    state.setTotalWords(totalWords);
    // 4.5 s per dictation over 10,000 dictations is 45,000 s.
    state.setTotalDurationSeconds(4.5 * kDictations);

    QElapsedTimer timer;
    // This single timing covers the heat-map rebuild, today's count and the word formatting
    // together.
    timer.start();
    ActivityHeatMap map;
    map.rebuildIfNeeded(state.transcriptionHistory());
    const int today = HomeStatistics::todayCount(state.transcriptionHistory(), QDateTime::currentDateTime());
    const QString words = HomeStatistics::formattedWords(state.totalWords());
    const double cacheMs = ms(timer);

    constexpr int kSnapshots = 1000;
    timer.restart();
    qint64 sink = 0;
    for (int i = 0; i < kSnapshots; ++i)
        sink += map.snapshot(QDate::currentDate(), i % 3, Qt::Monday).totalWords;
    const double snapshotUs = double(timer.nsecsElapsed()) / 1e3 / kSnapshots;

    timer.restart();
    // The timing covers only the constructor; the predicate answers false for every id.
    HistoryListModel rows(state, [](const QUuid&) { return false; });
    const double groupingMs = ms(timer);

    MainWindowNavigation navigation(state);
    ThemePalette palette;
    QObject appObject;
    QQmlEngine engine;
    registerShellViews(engine.rootContext(), &appObject, &navigation, &palette);
    loadPage(engine, QStringLiteral("PagePlaceholder.qml"));  // the module's first use is not the pages' cost
    // The first load also compiles the page's views; later ones are a visit.
    const double homeColdMs = loadPage(engine, QStringLiteral("HomePage.qml"));
    const double homeMs = loadPage(engine, QStringLiteral("HomePage.qml"));
    const double historyColdMs = loadPage(engine, QStringLiteral("HistoryPage.qml"));
    const double historyMs = loadPage(engine, QStringLiteral("HistoryPage.qml"));

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The group and row counts are read after construction, so they show what the grouping step
    // produced.
    std::printf("dictations: %d (%d today, %s words, %lld groups, %d rows shown)\n", kDictations, today,
                qPrintable(words), static_cast<long long>(rows.groupCount()), rows.rowCount());
    std::printf("home statistics and heat-map cache build: %.2f ms\n", cacheMs);
    std::printf("one heat-map snapshot: %.1f us (checksum %lld)\n", snapshotUs, static_cast<long long>(sink % 7));
    std::printf("history grouping with the first three groups' rows: %.2f ms\n", groupingMs);
    std::printf("home page load offscreen: %.1f ms (first, with compilation: %.1f ms)\n", homeMs, homeColdMs);
    std::printf("history page load offscreen: %.1f ms (first, with compilation: %.1f ms)\n", historyMs,
                historyColdMs);
    std::printf("peak RSS: %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}

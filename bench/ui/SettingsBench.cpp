// The settings page on the offscreen platform: the time to build each tab
// (every card of it anew, as a change of tab does), the Models card alone and
// its redraw on one download progress report, the reserved-shortcut
// check of the desktop's preferences (first read and cached), moving the
// output folder with 500 meeting folders, and the peak memory.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "shell/ShellViews.h"
#include "views/ThemePalette.h"
#include "dictation/DesktopShortcuts.h"
#include "ui/main/MainWindowNavigation.h"
#include "ui/settings/SettingsViews.h"
#include "ui/settings/StorageSettingsModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

constexpr int kMeetings = 500;

double ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// Creates the parent folders first. If the file cannot be opened, nothing is written and no error
// is reported.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    // All of these are set before `QApplication` is constructed. With GSettings on its in-memory
    // backend and HOME and XDG paths under the scratch folder, preference reads and writes during
    // the run stay out of the user's own files.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("GSETTINGS_BACKEND", "memory");
    QTemporaryDir scratch;
    qputenv("HOME", scratch.path().toUtf8());
    qputenv("XDG_DATA_HOME", QDir(scratch.path()).filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(scratch.path()).filePath("config").toUtf8());
    QApplication app(argc, argv);

    DefaultsStore store(QDir(scratch.path()).filePath("defaults.sqlite"));
    AppState::Options options;
    options.store = &store;
    // The documents directory also lies in the scratch folder, alongside the store.
    options.documentsDirectory = QDir(scratch.path()).filePath("Documents");
    AppState state(std::move(options));
    state.setHasCompletedOnboarding(true);

    QQmlEngine engine;
    ThemePalette palette;
    QObject shell;
    MainWindowNavigation navigation(state);
    registerShellViews(engine.rootContext(), &shell, &navigation, &palette);
    SettingsViews settings(state, SettingsServices{});
    // The settings objects are registered in the root context before any settings page or card is
    // created from the engine.
    settings.registerIn(engine.rootContext());

    QElapsedTimer timer;
    timer.start();
    // This first timing covers creating the page with its initial tab and one pass of pending
    // events.
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/SettingsPage.qml")));
    std::unique_ptr<QObject> page(component.create());
    QCoreApplication::processEvents();
    if (!page) {
        std::fprintf(stderr, "the settings page failed: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    std::printf("settings page with the Speech tab: %.1f ms\n", ms(timer));
    auto* model = page->property("viewModel").value<QObject*>();
    // Each switch sets `selectedTab` on the page's view model and processes events once. The final
    // entry returns to Speech, so its cost is measured as a change back.
    for (const char* tab : {"Voice", "AI & Summaries", "Appearance", "About", "Speech"}) {
        timer.restart();
        model->setProperty("selectedTab", QString::fromUtf8(tab));
        QCoreApplication::processEvents();
        std::printf("tab %-15s built in %.1f ms\n", tab, ms(timer));
    }

    timer.restart();
    // The Models card is created on its own while the settings page is still alive.
    QQmlComponent modelsCard(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/ModelSettingsCard.qml")));
    std::unique_ptr<QObject> models(modelsCard.create());
    QCoreApplication::processEvents();
    std::printf("Models card built in %.1f ms\n", ms(timer));
    constexpr int kReports = 20;
    timer.restart();
    // Twenty reports set one model's progress from 0.05 up to 1.0, each followed by one event
    // pass. The figure printed is the average per report.
    for (int i = 1; i <= kReports; ++i) {
        state.modifyModelDownloadProgress(
            [i](QHash<QString, double>& progress) { progress.insert(QStringLiteral("whisper-small.en"), i / double(kReports)); });
        QCoreApplication::processEvents();
    }
    std::printf("Models card redrawn on a progress report in %.2f ms\n", ms(timer) / kReports);

    // The binding is built from the `command` modifier and key code 48, and the same binding is
    // used for every check.
    const HotkeyBinding superTab{{HotkeyModifierKey::command}, HotkeyKey{48}};
    timer.restart();
    // The first call is timed alone; the 1,000 calls after it are timed together. Their total in
    // ms × 1000 / 1000 gives microseconds per check.
    DesktopShortcuts::conflict(superTab);
    std::printf("reserved-shortcut check, first (reads the desktop's preferences): %.3f ms\n", ms(timer));
    timer.restart();
    constexpr int kChecks = 1000;
    for (int i = 0; i < kChecks; ++i)
        DesktopShortcuts::conflict(superTab);
    std::printf("reserved-shortcut check, cached: %.2f us each\n", ms(timer) * 1000.0 / kChecks);

    const QString root = state.summaryDirectory();
    QList<MeetingEntry> meetings;
    for (int i = 0; i < kMeetings; ++i) {
        MeetingEntry meeting;
        meeting.id = QUuid::createUuid();
        meeting.exportFolderName = QStringLiteral("2026-12-01 Meeting %1").arg(i);
        // Each of the 500 folders under Meetings gets a 2,000-byte summary and a 20,000-byte
        // transcript, 11,000,000 bytes in all.
        write(root + "/Meetings/" + *meeting.exportFolderName + "/summary.md", QByteArray(2000, 's'));
        write(root + "/Meetings/" + *meeting.exportFolderName + "/transcript.md", QByteArray(20000, 't'));
        meetings.append(meeting);
    }
    // The meetings are set on the state after their folders exist, so each entry's
    // `exportFolderName` matches a folder on disk.
    state.setMeetings(meetings);
    StorageSettingsModel storage(state);
    timer.restart();
    // Only `chooseFolder` is timed. If `showsReset` is false afterwards, the move is treated as
    // failed and the bench exits with code 1.
    storage.chooseFolder(QDir(scratch.path()).filePath("Chosen"));
    const double moved = ms(timer);
    if (!storage.showsReset()) {
        std::fprintf(stderr, "the storage move failed\n");
        return 1;
    }
    // The per-folder figure is the total divided by 500.
    std::printf("storage move of %d meeting folders: %.1f ms (%.3f ms per folder)\n", kMeetings, moved,
                moved / kMeetings);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // `ru_maxrss` is in kilobytes on Linux; the division gives the MB printed.
    std::printf("peak RSS: %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}

/*
 * Turns a settings store's open failure, or its set-aside copy, into a heading and message for the
 * user. When the store cannot open, refuseToStart logs that notice and writes it to standard
 * error. It then shows the notice through a small QML engine of its own and returns a failing exit
 * status.
 */
#include "shell/StoreProblems.h"

#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "shell/NoticeWindow.h"
#include "views/SharedViews.h"
#include "views/ThemePalette.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQmlContext>
#include <QWindow>

#include <cstdio>

namespace StoreProblems {

Notice unavailable(const DefaultsStore& store)
{
    // Dereferenced without a check, so callers must pass a store whose open failed.
    const DefaultsStore::OpenFailure& failure = *store.openFailure();
    const QString path = QDir::toNativeSeparators(store.filePath());
    const QString folder = QDir::toNativeSeparators(QFileInfo(store.filePath()).absolutePath());
    // Every message here ends its account with this sentence, so the user knows the file is
    // intact.
    const QString untouched = QStringLiteral(" Nothing in it has been changed or removed.");
    switch (failure.cause) {
    case DefaultsStore::OpenFailure::Cause::noSpace:
        return {QStringLiteral("Wendle can't start: the disk is full"),
                QStringLiteral("Wendle couldn't open its settings and history (") + path +
                    QStringLiteral(") because the disk that holds ") + folder + QStringLiteral(" is full (") +
                    failure.reason + QStringLiteral(").") + untouched +
                    QStringLiteral(" Free some space on that disk, then start Wendle again.")};
    case DefaultsStore::OpenFailure::Cause::notPermitted:
        return {QStringLiteral("Wendle can't start: its data can't be opened"),
                QStringLiteral("Wendle isn't allowed to read and write its settings and history (") + path +
                    QStringLiteral("): ") + failure.reason + QStringLiteral(".") + untouched +
                    QStringLiteral(" Make sure ") + folder +
                    QStringLiteral(" and the files in it belong to you and can be written, then start Wendle again.")};
    // This cause leaves the switch and gets the generic wording below, which asks the user to quit
    // other programs that may hold the file.
    case DefaultsStore::OpenFailure::Cause::other: break;
    }
    return {QStringLiteral("Wendle can't start: its data can't be opened"),
            QStringLiteral("Wendle couldn't open its settings and history (") + path + QStringLiteral("): ") +
                failure.reason + QStringLiteral(".") + untouched +
                QStringLiteral(" Quit any other program that may be using it, then start Wendle again.")};
}

Notice setAside(const DefaultsStore& store)
{
    return {QStringLiteral("Wendle started with fresh settings"),
            QStringLiteral("Wendle's settings and history (") + QDir::toNativeSeparators(store.filePath()) +
                QStringLiteral(") were damaged and couldn't be read, so Wendle started with fresh settings. The "
                               "damaged file is kept, unchanged, as ") +
                QDir::toNativeSeparators(*store.keptAsideAs()) + QStringLiteral(".")};
}

int refuseToStart(const DefaultsStore& store)
{
    const Notice notice = unavailable(store);
    WendleLog::log(QStringLiteral("[App] ") + notice.heading + QStringLiteral(": ") + notice.message);
    // The notice also goes to standard error, so a terminal shows the reason even when no window
    // can appear.
    std::fprintf(stderr, "%s\n%s\n", qPrintable(notice.heading), qPrintable(notice.message));

    // The palette and engine live in this frame until exec returns, so the notice's bindings stay
    // valid while it is open.
    ThemePalette palette;
    QQmlEngine engine;
    registerSharedViews(engine.rootContext(), &palette);
    // The notice is the only window: closing it ends the app.
    QApplication::setQuitOnLastWindowClosed(true);
    showNoticeWindow(engine, notice.heading, notice.message, {});
    // The event loop runs only if some window is visible. When the notice could not be made, the
    // function returns at once instead of waiting in a loop no window could end.
    bool shown = false;
    for (const QWindow* window : QGuiApplication::topLevelWindows())
        shown = shown || window->isVisible();
    if (shown)
        QApplication::exec();
    // The status is 1 whichever way the notice ended.
    return 1;
}

}  // namespace StoreProblems

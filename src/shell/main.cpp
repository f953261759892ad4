#include "app/DefaultsStore.h"
#include "base/QuitSignals.h"
#include "shell/CommandLine.h"
#include "api/ui/APIViews.h"
#include "base/WendleLog.h"
#include "shell/StoreProblems.h"
#include "shell/WendleApp.h"
#include "platform/desktop/FileDialogChoice.h"
#include "platform/desktop/SingleInstance.h"
#include "ui/style/WendleStyle.h"

#include <QApplication>
#include <QFile>
#include <QtQml/qqmlextensionplugin.h>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <cstdio>

#include <malloc.h>
#include <unistd.h>

namespace {

// The commands a launch may pass to the running instance, for keys bound in
// the desktop's own settings where no app may watch the keyboard (Wayland).
QString dictationCommand(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--toggle-dictation") || argument == QLatin1String("--start-dictation")
            || argument == QLatin1String("--stop-dictation"))
            return argument.mid(2);
    }
    return {};
}

// Large blocks (an upload, an hour of decoded audio, a long recording) go
// back to the system as soon as they are freed. By default glibc raises its
// mapping threshold to the largest block freed so far (up to 32 MiB), after
// which blocks of that size come from the heap, and the freed ones stay
// resident: a few uploads then pin a hundred megabytes for good. A fixed
// threshold turns that adjustment off.
void returnLargeBlocksWhenFreed()
{
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
}

}  // namespace

Q_IMPORT_QML_PLUGIN(WendlePlugin)

int main(int argc, char* argv[])
{
    returnLargeBlocksWhenFreed();

    // Answered before anything needs a display or reaches a running instance.
    switch (CommandLine::read(argc, argv)) {
    case CommandLine::Request::printVersion:
        std::fputs(CommandLine::versionText(WENDLE_VERSION).c_str(), stdout);
        return 0;
    case CommandLine::Request::printHelp:
        std::fputs(CommandLine::helpText(QFile::encodeName(WendleLog::defaultPath()).toStdString()).c_str(), stdout);
        return 0;
    case CommandLine::Request::runApp:
        break;
    }

    // The API page's explorer is a web view, whose engine must be set up
    // before the application object. Its sandbox cannot run as root.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QtWebEngineQuick::initialize();
    APIViews::markWebEngineReady();
    FileDialogChoice::apply();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wendle"));
    QApplication::setApplicationDisplayName(QStringLiteral("Wendle"));
    QApplication::setApplicationVersion(QStringLiteral(WENDLE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("wendle"));
    // Closing the main window leaves the app in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second launch brings the running instance forward and ends here.
    // With a command, the running instance carries it out instead.
    SingleInstance instance(QStringLiteral("wendle"));
    if (!instance.claim(dictationCommand(argc, argv)))
        return 0;

    // SIGTERM and SIGINT quit through the normal path, so pending saves are written.
    QuitSignals::install();

    // Every view is drawn by the app's own controls style.
    WendleStyle::select();

    // Without its store the app would run empty and lose the session: it
    // says why and stops, leaving the store as it is.
    if (DefaultsStore::standard().openFailure())
        return StoreProblems::refuseToStart(DefaultsStore::standard());

    WendleApp wendle;
    QObject::connect(&instance, &SingleInstance::activationRequested, &wendle, &WendleApp::handleSecondLaunch);
    QObject::connect(&instance, &SingleInstance::commandReceived, &wendle, &WendleApp::handleCommand);
    if (!wendle.start())
        return 1;
    return app.exec();
}

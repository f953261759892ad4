// What it costs to show the main window again after it was closed to the
// background (the tray's open command, or a second launch): the time until
// the window is on screen with its start-up wiring done, and how many
// keyring calls that showing makes. The whole app runs, on a private X
// server and keyring holding the usual provider keys.
//
// The benchmark re-runs itself inside tests/support/run-with-services so that
// it never touches the desktop or the keyring it is started from.
#include "app/DefaultsStore.h"
#include "app/Keychain.h"
#include "app/ProviderCredentialStore.h"
#include "app/ProviderKeyPresence.h"
#include "shell/AppDelegate.h"
#include "shell/WendleApp.h"
#include "support/RunWithServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

constexpr int kShowings = 7;

bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets queued work of a showing (styling, checks) run to its end.
void settle(int milliseconds)
{
    waitFor([] { return false; }, milliseconds);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!wendle::bench::insideServices(argc, argv, {"--keyring", "--x11"}))
        return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wendle"));
    QApplication::setQuitOnLastWindowClosed(false);
    DefaultsStore::standard().setBool(QStringLiteral("hasCompletedOnboarding"), true);
    {
        LiveUnifiedKeyStore keys;
        for (const CanonicalProvider provider : CanonicalProviders::all()) {
            if (provider != CanonicalProvider::qwen)  // one without a key: the not-found path
                keys.save(QStringLiteral("bench-key-") + CanonicalProviders::rawValue(provider), provider);
        }
    }

    WendleApp wendle;
    if (!wendle.start()) {
        std::printf("bench_app_reopen: the main window did not load\n");
        return 1;
    }
    QWindow* window = AppDelegate::mainWindow();
    if (!window || !waitFor([&] { return window->isExposed(); }, 60000)) {
        std::printf("bench_app_reopen: the main window never showed\n");
        return 1;
    }
    waitFor([] { return ProviderKeyPresence::shared().known().has_value(); }, 30000);
    settle(1000);

    std::vector<double> milliseconds;
    std::vector<int> keyringCalls;
    for (int showing = 0; showing < kShowings; ++showing) {
        window->hide();
        waitFor([&] { return !window->isExposed(); }, 10000);
        settle(300);
        const int callsBefore = Keychain::secretServiceJobCount();
        QElapsedTimer clock;
        clock.start();
        wendle.openMainWindow();
        waitFor([&] { return window->isExposed(); }, 30000);
        milliseconds.push_back(double(clock.nsecsElapsed()) / 1e6);
        settle(500);
        keyringCalls.push_back(Keychain::secretServiceJobCount() - callsBefore);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("bench_app_reopen: showing the main window again: median %.1f ms (min %.1f, max %.1f) over %d showings\n",
                milliseconds[milliseconds.size() / 2], milliseconds.front(), milliseconds.back(), kShowings);
    std::printf("bench_app_reopen: keyring calls per showing: max %d\n",
                *std::max_element(keyringCalls.begin(), keyringCalls.end()));
    return 0;
}

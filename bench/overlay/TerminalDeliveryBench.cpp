// Figures for a dictation delivered into a terminal that takes no paste chord
// (xterm, uxterm), on Xvfb under openbox: from the injector's call to the
// whole text in what the terminal's program received, through the real
// clipboard, XTest and window manager. The program is `cat` on a raw tty, so
// every byte the terminal sends arrives as it is; a stray ^V would too.
#include "overlay/LiveInjectionPorts.h"
#include "overlay/TextInjector.h"
#include "support/RunWithServices.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using wendle::test::waitUntil;

namespace {

const QString kText = QStringLiteral("Ask not what your country can do for you.");

struct Delivery {
    double seconds = -1;  // from the call to the text in the terminal; -1 when it never came
    QByteArray received;
};

Delivery deliverInto(const QStringList& terminal, const QString& title)
{
    QTemporaryDir scratch;
    const QString received = scratch.filePath(QStringLiteral("received"));
    QProcess xterm;
    xterm.start(terminal.first(), terminal.mid(1) + QStringList{"-title", title, "-e", "sh", "-c",
                                                                 "stty raw -echo; exec cat > '" + received + "'"});
    xterm.waitForStarted();
    QString window;
    waitUntil([&] { return !(window = wendle::test::visibleWindows('^' + title + '$').value(0)).isEmpty(); },
              std::chrono::seconds(20));
    QProcess::execute(QStringLiteral("xdotool"), {"windowactivate", "--sync", window});
    waitUntil([] { return false; }, std::chrono::milliseconds(300));

    QtInjectionClipboard clipboard;
    LiveInjectionDesktop desktop;
    TextInjector injector(clipboard, desktop);
    QElapsedTimer clock;
    clock.start();
    QCoro::connect(injector.inject(kText, std::nullopt), &injector, [](TextDelivery::Result) {});
    Delivery delivery;
    const auto arrived = [&] {
        QFile file(received);
        delivery.received = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return delivery.received.contains(kText.toUtf8());
    };
    if (waitUntil(arrived, std::chrono::seconds(30)))
        delivery.seconds = double(clock.nsecsElapsed()) / 1e9;
    // Whatever else arrives after the text (a late paste) counts too.
    waitUntil([] { return false; }, std::chrono::seconds(6));
    arrived();
    xterm.terminate();
    xterm.waitForFinished(3000);
    return delivery;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!wendle::bench::insideServices(argc, argv, {"--wm"}))
        return 1;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    QGuiApplication app(argc, argv);
    struct Terminal {
        const char* name;
        QStringList command;
    };
    const Terminal terminals[] = {
        {"xterm", {"xterm"}},
        {"uxterm (class UXTerm)", {"xterm", "-class", "UXTerm"}},
    };
    for (const Terminal& terminal : terminals) {
        std::vector<double> times;
        QByteArray received;
        for (int run = 0; run < 3; ++run) {
            const Delivery delivery = deliverInto(terminal.command, QStringLiteral("Typing Bench %1").arg(run));
            times.push_back(delivery.seconds);
            received = delivery.received;
        }
        std::sort(times.begin(), times.end());
        std::printf("terminal delivery, %s: call to text in the terminal %.3f s (median of 3, min %.3f, max %.3f); "
                    "bytes received in the last run: %lld, ^V among them: %s\n",
                    terminal.name, times[1], times.front(), times.back(), static_cast<long long>(received.size()),
                    received.contains('\x16') ? "yes" : "no");
    }
    return 0;
}

#include "WholePageCamera.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace {

// Wheel clicks per screenful: about two thirds of the shortest page's view,
// so each picture repeats the bottom of the one before it.
constexpr int kClicksPerScreen = 3;
// A guard against a page that never ends.
constexpr int kMostScreens = 40;

// The share of pixels in which two pictures of the same size differ.
double difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            differing += rowA[x] != rowB[x];
    }
    return double(differing) / (double(a.width()) * a.height());
}

// Pictures this alike show the same screenful: a spinner or a blinking
// caret is all that moved.
bool same(const QImage& a, const QImage& b) { return difference(a, b) < 0.004; }

}  // namespace

WholePageCamera::WholePageCamera(QString window) : m_window(std::move(window)) {}

QImage WholePageCamera::grab() const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return screen->grabWindow(WId(m_window.toULongLong())).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage WholePageCamera::still() const
{
    QImage last = grab();
    // A scroll or an animation that has ended leaves two pictures in a row
    // alike; an endless one (a busy indicator) is given two seconds.
    QImage now;
    wendle::test::waitUntil(
        [&] {
            wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(150));
            now = grab();
            const bool settled = same(now, last);
            last = now;
            return settled;
        },
        std::chrono::seconds(2));
    return last;
}

bool WholePageCamera::photograph(const QString& folder, const QString& name) const
{
    return still().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

int WholePageCamera::photographWhole(const QString& folder, const QString& name, QPoint wheelAt) const
{
    QImage previous = still();
    int written = 0;
    while (written < kMostScreens) {
        if (!previous.save(QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name).arg(written + 1))))
            break;
        ++written;
        wheel(wheelAt, kClicksPerScreen, true);
        const QImage next = still();
        if (same(next, previous))
            break;
        previous = next;
    }
    wheel(wheelAt, kClicksPerScreen * written + 2, false);
    still();
    return written;
}

void WholePageCamera::wheel(QPoint at, int clicks, bool down) const
{
    wendle::test::commandOutput(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QStringLiteral("--window"), m_window,
                                 QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                                 QStringLiteral("--repeat"), QString::number(clicks), QStringLiteral("--delay"),
                                 QStringLiteral("40"), down ? QStringLiteral("5") : QStringLiteral("4")});
}

#include "WholePageCamera.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <optional>
#include <vector>

namespace {

// How far the page moves between two pictures, as a share of the window's
// height: each picture repeats the bottom of the one before it.
constexpr double kStep = 0.6;
// Guards against a page that never ends. The wheel turns one click at a
// time and the page is let to stop between clicks: clicks in quick
// succession add up to a flick whose length no count of clicks foretells,
// and one click moves a list a few lines, a page of cards a third of a window.
constexpr int kMostScreens = 60;
constexpr int kMostClicksPerScreen = 30;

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

// One value per row of the page's part of the picture, between the sidebar
// and the scroll bar (which moves on its own); 0 for a row of one colour,
// which would match anything and so tells nothing.
std::vector<quint64> rowPrints(const QImage& image)
{
    const int left = image.width() * 3 / 10;
    const int right = image.width() - 24;
    std::vector<quint64> prints(std::size_t(image.height()), 0);
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        quint64 print = 1469598103934665603ULL;
        bool plain = true;
        for (int x = left; x < right; ++x) {
            plain = plain && row[x] == row[left];
            print = (print ^ row[x]) * 1099511628211ULL;
        }
        prints[std::size_t(y)] = plain ? 0 : print;
    }
    return prints;
}

// How many pixels the content moved up from `before` to `after`: the shift
// under which most rows of `after` repeat rows of `before`. Nothing when no
// shift matches enough rows (the page moved by more than a window).
std::optional<int> upwardShift(const QImage& before, const QImage& after)
{
    const std::vector<quint64> a = rowPrints(before);
    const std::vector<quint64> b = rowPrints(after);
    const int height = int(a.size());
    int best = 0;
    int bestMatches = 0;
    for (int shift = 1; shift < height; ++shift) {
        int matches = 0;
        for (int y = 0; y + shift < height; ++y)
            matches += b[std::size_t(y)] != 0 && b[std::size_t(y)] == a[std::size_t(y + shift)];
        if (matches > bestMatches) {
            bestMatches = matches;
            best = shift;
        }
    }
    if (bestMatches < 12)
        return std::nullopt;
    return best;
}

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
    // A scroll or an animation that has ended leaves three pictures in a row
    // alike; an endless one (a busy indicator) is given three seconds.
    QImage last = grab();
    int alike = 0;
    wendle::test::waitUntil(
        [&] {
            wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
            const QImage now = grab();
            alike = same(now, last) ? alike + 1 : 0;
            last = now;
            return alike >= 2;
        },
        std::chrono::seconds(3));
    return last;
}

QImage WholePageCamera::changedFrom(const QImage& before) const
{
    // A busy app draws the scroll a while after the click: the page is at its
    // end only when nothing has moved for a good while.
    QImage now = before;
    const bool moved = wendle::test::waitUntil(
        [&] {
            wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
            now = grab();
            return !same(now, before);
        },
        std::chrono::milliseconds(2500));
    return moved ? still() : before;
}

bool WholePageCamera::photograph(const QString& folder, const QString& name) const
{
    return still().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

int WholePageCamera::photographWhole(const QString& folder, const QString& name, QPoint wheelAt) const
{
    QImage shown = still();
    const int step = int(kStep * shown.height());
    int written = 0;
    int clicksDown = 0;
    bool atTheEnd = false;
    for (;;) {
        if (!shown.save(QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name).arg(written + 1))))
            break;
        ++written;
        if (atTheEnd || written >= kMostScreens)
            break;
        // Down by about `step` pixels, or to the end of the page.
        QImage last = shown;
        int moved = 0;
        for (int click = 0; moved < step && click < kMostClicksPerScreen; ++click) {
            wheel(wheelAt, 1, true);
            ++clicksDown;
            const QImage next = changedFrom(last);
            if (same(next, last)) {
                atTheEnd = true;
                break;
            }
            // A move past recognition is taken for a whole step.
            moved += upwardShift(last, next).value_or(step);
            last = next;
        }
        if (moved == 0 || same(last, shown))
            break;
        shown = last;
    }
    wheel(wheelAt, clicksDown + 2, false);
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

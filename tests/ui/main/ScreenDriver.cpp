/*
 * Drives the app under test through snapshots of its accessibility tree and the xdotool command.
 * Each query takes a fresh snapshot for the app name, filters nodes by role and name, and orders
 * them top to bottom. reveal uses scrollIntoView to wheel down until a showing match exists, then
 * scrolls on to keep it away from the window's bottom edge, and finally uses unclipped, which
 * relies on locate to work out how much of the node its enclosing panels let show. clickUntil
 * reveals and clicks the node, then waits for a condition, for up to four attempts.
 */
#include "ScreenDriver.h"

#include "support/TestSupport.h"

#include <algorithm>

ScreenDriver::ScreenDriver(QString appName)
    : m_appName(std::move(appName))
{
}

// When onScreen is false, nodes that are not showing are included too, and an empty name matches
// any name. stable_sort keeps tree order among nodes at the same height.
std::vector<AtspiTree::Node> ScreenDriver::all(const QString& role, const QString& name, bool onScreen) const
{
    std::vector<AtspiTree::Node> found;
    for (const auto& node : m_tree.snapshot(m_appName))
        if ((node.showing || !onScreen) && node.role == role && (name.isEmpty() || node.name == name))
            found.push_back(node);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.centre.y() < b.centre.y(); });
    return found;
}

std::optional<AtspiTree::Node> ScreenDriver::find(const QString& role, const QString& name) const
{
    const auto found = all(role, name);
    // Returns the topmost showing match, or nothing when there is none.
    return found.empty() ? std::nullopt : std::optional<AtspiTree::Node>(found.front());
}

// Produces one line per node, with its role, name, description and state flags.
QString ScreenDriver::dump() const
{
    QStringList lines;
    for (const auto& node : m_tree.snapshot(m_appName))
        lines << QStringLiteral("%1 [%2] (%3) visible=%4 showing=%5 checked=%6 focused=%7")
                     .arg(node.role, node.name, node.description)
                     .arg(node.visible)
                     .arg(node.showing)
                     .arg(node.checked)
                     .arg(node.focused);
    return lines.join('\n');
}

std::optional<AtspiTree::Node> ScreenDriver::reveal(const QString& role, const QString& name, int bottomMargin) const
{
    std::optional<AtspiTree::Node> node = scrollIntoView(role, name);
    // A margin of zero or less skips the bottom-edge check entirely.
    if (bottomMargin <= 0)
        return node;
    // The window sits at the top of the test display: its bottom edge lies at
    // twice its centre.
    const auto window = find(QStringLiteral("frame"), {});
    const auto nearTheBottom = [&](const AtspiTree::Node& candidate) {
        // Example: a frame centred at y 400 ends at y 800, so with a margin of 60 a node centred
        // below y 740 counts as too near. With no frame found, no node counts as near.
        return window && candidate.centre.y() > 2 * window->centre.y() - bottomMargin;
    };
    // Scrolls down at most six times. Each try waits up to 1.5 s for the node to move or vanish,
    // and stops when it does neither.
    for (int step = 0; node && nearTheBottom(*node) && step < 6; ++step) {
        const QPoint before = node->centre;
        wendle::test::commandOutput(QStringLiteral("xdotool"), {"mousemove", "640", "400", "click", "5"});
        // At the end of the page, or off it, the wheel moves nothing.
        if (!wendle::test::waitUntil(
                [&] {
                    node = find(role, name);
                    return !node || node->centre != before;
                },
                std::chrono::milliseconds(1500)))
            break;
    }
    // If the wheel lost the node, it is brought into view again.
    if (!node)
        node = scrollIntoView(role, name);
    // The final position comes from unclipped, which adjusts for panels that cut the node.
    return node ? unclipped(role, name) : node;
}

std::optional<ScreenDriver::Located> ScreenDriver::locate(const QString& role, const QString& name) const
{
    // A single snapshot is used, so the parent indices stay valid throughout the walk.
    const auto nodes = m_tree.snapshot(m_appName);
    std::optional<Located> first;
    for (const auto& node : nodes) {
        if (!node.showing || node.role != role || (!name.isEmpty() && node.name != name))
            continue;
        // Keeps only the topmost showing match. At equal heights the first one found is kept.
        if (first && first->node.centre.y() <= node.centre.y())
            continue;
        // A scrolling column is a panel that clips what lies past its edges;
        // a card is a panel its rows lie inside. Panels that report no place
        // (or none that overlaps) say nothing of what shows.
        std::optional<QRect> room;
        // Walks up through parents until a negative index, narrowing the visible area by each
        // panel or frame that overlaps what is still visible.
        for (int at = node.parent; at >= 0; at = nodes[size_t(at)].parent) {
            const auto& around = nodes[size_t(at)];
            const bool panel = around.role == QLatin1String("panel") || around.role == QLatin1String("frame");
            if (panel && (room ? node.rect & *room : node.rect).intersects(around.rect))
                room = room ? *room & around.rect : around.rect;
        }
        // shown is the part of the node inside the visible area. fits is true when the node is no
        // taller than that area, so scrolling could show all of it. With no clipping panel, fits
        // is true and shown is the whole rect.
        first = Located{node, room ? node.rect & *room : node.rect, !room || node.rect.height() <= room->height()};
    }
    return first;
}

std::optional<AtspiTree::Node> ScreenDriver::unclipped(const QString& role, const QString& name) const
{
    auto located = locate(role, name);
    // Scrolls only while the node fits but is partly cut off, at most six times.
    for (int step = 0; located && located->fits && located->shown.height() < located->node.rect.height() && step < 6;
         ++step) {
        const QPoint before = located->node.centre;
        // Wheel up (4) for a node cut at its top, down (5) for one cut at its bottom.
        const bool cutAtTop = located->shown.top() > located->node.rect.top();
        // The wheel is turned over the visible part, so the column that clips the node receives
        // it.
        wendle::test::commandOutput(QStringLiteral("xdotool"),
                                    {"mousemove", QString::number(located->shown.center().x()),
                                     QString::number(located->shown.center().y()), "click", cutAtTop ? "4" : "5"});
        if (!wendle::test::waitUntil(
                [&] {
                    located = locate(role, name);
                    return !located || located->node.centre != before;
                },
                std::chrono::milliseconds(1500)))
            break;
    }
    if (!located)
        return std::nullopt;
    // The centre moves onto the visible part so clicks land on it. When nothing is visible, the
    // reported centre is kept.
    if (!located->shown.isEmpty())
        located->node.centre = located->shown.center();
    return located->node;
}

std::optional<AtspiTree::Node> ScreenDriver::scrollIntoView(const QString& role, const QString& name) const
{
    // Wheels down at most 30 times, three notches each. It gives up at once when the app has no
    // match at all, showing or not.
    for (int step = 0; step < 30; ++step) {
        const auto candidates = all(role, name, false);
        if (candidates.empty())
            return std::nullopt;
        if (const auto node = find(role, name))
            return node;
        wendle::test::commandOutput(QStringLiteral("xdotool"), {"mousemove", "640", "400", "click", "--repeat", "3", "5"});
    }
    return std::nullopt;
}

void ScreenDriver::click(const AtspiTree::Node& node)
{
    // A left click at the node's centre.
    wendle::test::commandOutput(QStringLiteral("xdotool"), {"mousemove", QString::number(node.centre.x()), QString::number(node.centre.y()), "click", "1"});
}

bool ScreenDriver::clickUntil(const QString& role, const QString& name, const std::function<bool()>& done,
                              std::chrono::milliseconds patience) const
{
    // Each of the four attempts reveals the node again, since the page may have moved. It returns
    // false when the node is gone or the condition never held.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto node = reveal(role, name, m_clickMargin);
        if (!node)
            return false;
        click(*node);
        if (wendle::test::waitUntil(done, patience))
            return true;
    }
    return false;
}

#include "ScreenDriver.h"

#include "support/TestSupport.h"

#include <algorithm>

ScreenDriver::ScreenDriver(QString appName)
    : m_appName(std::move(appName))
{
}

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
    return found.empty() ? std::nullopt : std::optional<AtspiTree::Node>(found.front());
}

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
    if (bottomMargin <= 0)
        return node;
    // The window sits at the top of the test display: its bottom edge lies at
    // twice its centre.
    const auto window = find(QStringLiteral("frame"), {});
    const auto nearTheBottom = [&](const AtspiTree::Node& candidate) {
        return window && candidate.centre.y() > 2 * window->centre.y() - bottomMargin;
    };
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
    return node ? node : scrollIntoView(role, name);
}

std::optional<AtspiTree::Node> ScreenDriver::scrollIntoView(const QString& role, const QString& name) const
{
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
    wendle::test::commandOutput(QStringLiteral("xdotool"), {"mousemove", QString::number(node.centre.x()), QString::number(node.centre.y()), "click", "1"});
}

bool ScreenDriver::clickUntil(const QString& role, const QString& name, const std::function<bool()>& done,
                              std::chrono::milliseconds patience) const
{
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

#include "ScreenLayout.h"

#include <QSet>

#include <functional>

namespace {

// Rectangles that merely touch, or overlap by a pixel of rounding, are fine.
constexpr int kTolerance = 1;

// Qt reports a card (an accessible grouping) as a panel with the card's
// name; the scrolling areas and panes are panels without one.
bool isCard(const AtspiTree::Node& node) { return node.role == QLatin1String("panel") && !node.name.isEmpty(); }

// What cuts off what lies beyond it: the window, and the scrolling areas.
bool clips(const AtspiTree::Node& node)
{
    return node.role == QLatin1String("frame") || (node.role == QLatin1String("panel") && node.name.isEmpty());
}

class Tree {
public:
    explicit Tree(const std::vector<AtspiTree::Node>& nodes)
        : m_nodes(nodes)
        , m_children(nodes.size())
        , m_seen(nodes.size())
    {
        // A parent comes before its children.
        std::vector<QRect> clip(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            const int parent = nodes[i].parent;
            if (parent >= 0)
                m_children[size_t(parent)].push_back(int(i));
            QRect bounds = parent >= 0 ? clip[size_t(parent)] : QRect(-100000, -100000, 200000, 200000);
            if (clips(nodes[i]))
                bounds = bounds.intersected(nodes[i].rect);
            clip[i] = bounds;
            m_seen[i] = nodes[i].rect.intersected(parent >= 0 ? clip[size_t(parent)] : bounds);
        }
    }

    const AtspiTree::Node& at(int i) const { return m_nodes[size_t(i)]; }
    int size() const { return int(m_nodes.size()); }
    const std::vector<int>& children(int i) const { return m_children[size_t(i)]; }

    // The part of a node not scrolled out of view, nor out of the window.
    QRect seen(int i) const { return m_seen[size_t(i)]; }
    // Shown on its own: not hidden, with a size, and in view.
    bool shown(int i) const { return at(i).visible && !seen(i).isEmpty(); }

    // Where a node is seen: its own rectangle when it has one, else the
    // union of what its children show.
    QRect extent(int i) const
    {
        if (shown(i))
            return seen(i);
        QRect united;
        for (int child : children(i))
            united = united.united(extent(child));
        return united;
    }

    bool holds(int ancestor, int node) const
    {
        for (int at = node; at >= 0; at = this->at(at).parent)
            if (at == ancestor)
                return true;
        return false;
    }

    void eachShownDescendant(int i, const std::function<void(int)>& visit) const
    {
        for (int child : children(i)) {
            if (shown(child))
                visit(child);
            eachShownDescendant(child, visit);
        }
    }

    QString describe(int i) const
    {
        const AtspiTree::Node& node = at(i);
        const QRect r = extent(i);
        QString name = node.name.isEmpty() ? node.text : node.name;
        if (name.size() > 60)
            name = name.left(57) + QStringLiteral("...");
        return QStringLiteral("%1 \"%2\" at (%3,%4 %5x%6)")
            .arg(node.role, name)
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height());
    }

private:
    const std::vector<AtspiTree::Node>& m_nodes;
    std::vector<std::vector<int>> m_children;
    std::vector<QRect> m_seen;
};

bool overlap(const QRect& a, const QRect& b)
{
    const QRect inner = a.adjusted(kTolerance, kTolerance, -kTolerance, -kTolerance);
    return !inner.isEmpty() && inner.intersects(b.adjusted(kTolerance, kTolerance, -kTolerance, -kTolerance));
}

bool inside(const QRect& outer, const QRect& inner)
{
    return outer.adjusted(-kTolerance, -kTolerance, kTolerance, kTolerance).contains(inner);
}

}  // namespace

QStringList layoutFaults(const std::vector<AtspiTree::Node>& nodes)
{
    const Tree tree(nodes);
    QStringList faults;
    std::vector<int> headings;
    for (int i = 0; i < tree.size(); ++i)
        if (tree.at(i).role == QLatin1String("heading") && tree.shown(i))
            headings.push_back(i);
    // A node that lies under a heading outside `container` (its list or card).
    const auto underAHeading = [&](int node, int container) {
        const QRect where = tree.extent(node);
        for (int heading : headings)
            if (!tree.holds(container, heading) && !tree.holds(node, heading) && !tree.holds(heading, node)
                && overlap(where, tree.seen(heading)))
                faults << QStringLiteral("%1 lies under the heading %2").arg(tree.describe(node), tree.describe(heading));
    };

    for (int list = 0; list < tree.size(); ++list) {
        if (tree.at(list).role != QLatin1String("list"))
            continue;
        std::vector<int> rows;
        // A scroll bar lies over the rows it scrolls.
        for (int child : tree.children(list))
            if (tree.at(child).role != QLatin1String("scroll bar") && !tree.extent(child).isEmpty())
                rows.push_back(child);
        for (size_t a = 0; a < rows.size(); ++a) {
            for (size_t b = a + 1; b < rows.size(); ++b)
                if (overlap(tree.extent(rows[a]), tree.extent(rows[b])))
                    faults << QStringLiteral("in the list \"%1\", %2 overlaps %3")
                                  .arg(tree.at(list).name, tree.describe(rows[a]), tree.describe(rows[b]));
            underAHeading(rows[a], list);
        }
    }

    for (int card = 0; card < tree.size(); ++card) {
        if (!isCard(tree.at(card)) || !tree.shown(card))
            continue;
        const QRect bounds = tree.seen(card);
        tree.eachShownDescendant(card, [&](int node) {
            if (!inside(bounds, tree.seen(node)))
                faults << QStringLiteral("%1 lies outside its card %2").arg(tree.describe(node), tree.describe(card));
            underAHeading(node, card);
        });
    }
    faults.removeDuplicates();
    return faults;
}

QStringList cardsOutOfReach(const std::vector<AtspiTree::Node>& nodes, const QRect& window)
{
    const Tree tree(nodes);
    QStringList faults;
    for (int card = 0; card < tree.size(); ++card)
        if (isCard(tree.at(card)) && tree.at(card).visible && !tree.at(card).rect.isEmpty()
            && tree.at(card).rect.bottom() > window.bottom() + kTolerance)
            faults << QStringLiteral("%1 ends below the window's bottom edge (%2) with the page scrolled to its end")
                          .arg(tree.describe(card))
                          .arg(window.bottom());
    return faults;
}

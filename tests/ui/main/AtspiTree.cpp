#include "AtspiTree.h"

#include <atspi/atspi.h>

namespace {

QString take(gchar* text)
{
    const QString value = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return value;
}

}  // namespace

AtspiTree::AtspiTree()
{
    atspi_init();
    // The library gives an application 0.8 s per call once it has run for
    // 15 s; an app busy on a loaded machine misses that, and the call comes
    // back empty, as if the control were not there.
    atspi_set_timeout(20000, 60000);
}

AtspiTree::~AtspiTree() = default;

std::vector<AtspiTree::Node> AtspiTree::snapshot(const QString& appName) const
{
    std::vector<Node> nodes;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < apps; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        if (take(atspi_accessible_get_name(app, nullptr)).compare(appName, Qt::CaseInsensitive) == 0)
            walk(app, nodes, 0);
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return nodes;
}

void AtspiTree::walk(AtspiAccessible* node, std::vector<Node>& out, int depth) const
{
    if (depth > 60)
        return;
    Node entry;
    entry.role = take(atspi_accessible_get_role_name(node, nullptr));
    entry.name = take(atspi_accessible_get_name(node, nullptr));
    entry.description = take(atspi_accessible_get_description(node, nullptr));
    if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
        entry.visible = atspi_state_set_contains(states, ATSPI_STATE_VISIBLE);
        entry.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        entry.focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        entry.checked = atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
        g_object_unref(states);
    }
    // Asked directly rather than through the node's list of interfaces:
    // libatspi keeps that list from when it first saw the node, and Qt lists
    // the component interface only while the node has a size, so a control
    // first seen hidden (a later step of a flow) would never get a position.
    if (AtspiRect* rect = atspi_component_get_extents(ATSPI_COMPONENT(node), ATSPI_COORD_TYPE_SCREEN, nullptr)) {
        entry.centre = QPoint(rect->x + rect->width / 2, rect->y + rect->height / 2);
        g_free(rect);
    }
    if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
        const gint length = atspi_text_get_character_count(text, nullptr);
        entry.text = take(atspi_text_get_text(text, 0, length, nullptr));
        g_object_unref(text);
    }
    out.push_back(entry);
    const gint children = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child)
            continue;
        walk(child, out, depth + 1);
        g_object_unref(child);
    }
}

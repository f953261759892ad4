// GLib's headers use "signals" as a name, which Qt defines as a keyword:
// they come first.
#include <atspi/atspi.h>

#include "platform/desktop/AccessibleFocus.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>
#include <vector>

namespace {

// Per D-Bus call, in milliseconds.
constexpr int kCallTimeoutMs = 200;
// Elements looked at in one application before giving up.
constexpr int kMaxVisited = 4000;
// The whole search, which runs while the user waits for the paste: a large
// or slow application ends it early and the paste goes ahead undecided.
constexpr qint64 kWalkBudgetMs = 300;

// Deleter for the Accessible handle. It releases the reference that the AT-SPI getters return, and
// it does nothing for a null pointer, so failed lookups can be wrapped too.
struct Unref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

// Moves a pending GError's message into text and clears it, so the shared GError pointer is null
// again before the next call that takes it. Returns whether there was an error.
bool takeError(GError*& error, QString& text)
{
    if (!error)
        return false;
    text = QString::fromUtf8(error->message);
    g_clear_error(&error);
    return true;
}

bool ensureConnected()
{
    // Runs once per process, and its result is kept even on failure, so an unreachable bus is not
    // retried on later calls. Results 0 and 1 from atspi_init pass; only a result above 1 counts
    // as failure.
    static const bool connected = [] {
        if (atspi_init() > 1)
            return false;
        atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
        return true;
    }();
    return connected;
}

bool hasState(AtspiAccessible* element, AtspiStateType state)
{
    // A missing state set reads as the state being absent. The set is its own reference and is
    // released after the lookup.
    AtspiStateSet* states = atspi_accessible_get_state_set(element);
    if (!states)
        return false;
    const bool contains = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return contains;
}

// Depth first through the application's tree, active windows first; skips
// containers that manage their own descendants (long lists, tables).
Accessible findFocused(AtspiAccessible* application, const QElapsedTimer& clock, QString& error)
{
    // pending is a stack popped from the back. For example, windows 0 inactive, 1 active and 2
    // inactive end up as [2, 0, 1], so 1 is searched first, then 0, then 2. Only a failed
    // top-level count or the time budget sets error. Hitting kMaxVisited returns null with error
    // left empty.
    std::vector<Accessible> pending;
    GError* gerror = nullptr;
    const int windows = atspi_accessible_get_child_count(application, &gerror);
    if (takeError(gerror, error))
        return nullptr;
    // A failure below the top level only skips that branch.
    QString ignored;
    std::vector<Accessible> inactive;
    for (int i = 0; i < windows; ++i) {
        Accessible window(atspi_accessible_get_child_at_index(application, i, &gerror));
        if (takeError(gerror, ignored) || !window)
            continue;
        (hasState(window.get(), ATSPI_STATE_ACTIVE) ? pending : inactive).push_back(std::move(window));
    }
    // Popped from the back: the active windows are searched first.
    for (Accessible& window : inactive)
        pending.insert(pending.begin(), std::move(window));

    int visited = 0;
    while (!pending.empty() && visited < kMaxVisited) {
        // The caller starts the clock before connecting, so time spent on the bus and in earlier
        // applications counts against this same budget.
        if (clock.elapsed() > kWalkBudgetMs) {
            error = QStringLiteral("no focused element found within %1 ms (%2 elements looked at)")
                        .arg(kWalkBudgetMs)
                        .arg(visited);
            return nullptr;
        }
        Accessible element = std::move(pending.back());
        pending.pop_back();
        ++visited;
        if (hasState(element.get(), ATSPI_STATE_FOCUSED))
            return element;
        if (hasState(element.get(), ATSPI_STATE_MANAGES_DESCENDANTS))
            continue;
        const int count = atspi_accessible_get_child_count(element.get(), &gerror);
        if (takeError(gerror, ignored))
            continue;
        // Children are pushed in reverse so that the first child is popped next, which keeps
        // depth-first order by index.
        for (int i = count - 1; i >= 0; --i) {
            Accessible child(atspi_accessible_get_child_at_index(element.get(), i, &gerror));
            if (!takeError(gerror, ignored) && child)
                pending.push_back(std::move(child));
        }
    }
    return nullptr;
}

void describe(AtspiAccessible* element, AccessibleFocus& focus)
{
    GError* gerror = nullptr;
    QString ignored;
    const AtspiRole role = atspi_accessible_get_role(element, &gerror);
    if (!takeError(gerror, ignored)) {
        gchar* name = atspi_role_get_name(role);
        focus.role = QString::fromUtf8(name);
        g_free(name);
    }
    if (AtspiText* text = atspi_accessible_get_text_iface(element)) {
        // The offset and count values are discarded; only whether each call succeeded is recorded.
        atspi_text_get_caret_offset(text, &gerror);
        focus.hasCaret = !takeError(gerror, ignored);
        atspi_text_get_character_count(text, &gerror);
        focus.hasCharacterCount = !takeError(gerror, ignored);
        g_object_unref(text);
    }
    if (AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(element)) {
        focus.editableText = true;
        g_object_unref(editable);
    }
    focus.editableState = hasState(element, ATSPI_STATE_EDITABLE);
    focus.multiLine = hasState(element, ATSPI_STATE_MULTI_LINE);
}

}  // namespace

AccessibleFocus focusedAccessible(std::int64_t pid)
{
    AccessibleFocus focus;
    // For our own process this returns nothingFocused without any bus call.
    if (pid == QCoreApplication::applicationPid())
        return focus;
    QElapsedTimer clock;
    clock.start();
    if (!ensureConnected()) {
        focus.query = AccessibleFocus::Query::failed;
        focus.error = QStringLiteral("the accessibility bus is not reachable");
        return focus;
    }
    Accessible desktop(atspi_get_desktop(0));
    if (!desktop) {
        focus.query = AccessibleFocus::Query::failed;
        focus.error = QStringLiteral("no desktop on the accessibility bus");
        return focus;
    }
    GError* gerror = nullptr;
    const int applications = atspi_accessible_get_child_count(desktop.get(), &gerror);
    // Only a failed count of applications fails the whole query; a single application that cannot
    // be read is skipped.
    if (takeError(gerror, focus.error)) {
        focus.query = AccessibleFocus::Query::failed;
        return focus;
    }
    for (int i = 0; i < applications; ++i) {
        Accessible application(atspi_accessible_get_child_at_index(desktop.get(), i, &gerror));
        QString ignored;
        if (takeError(gerror, ignored) || !application)
            continue;
        const guint applicationPid = atspi_accessible_get_process_id(application.get(), &gerror);
        if (takeError(gerror, ignored) || std::int64_t(applicationPid) != pid)
            continue;
        // focus.error is still empty here, so any text findFocused writes marks the time budget or
        // a failed top-level read. If this application yields no element, another one with the
        // same process id is tried. If nothing matches, the default nothingFocused is returned.
        Accessible element = findFocused(application.get(), clock, focus.error);
        if (!focus.error.isEmpty()) {
            focus.query = AccessibleFocus::Query::failed;
            return focus;
        }
        if (!element)
            continue;
        focus.query = AccessibleFocus::Query::found;
        describe(element.get(), focus);
        return focus;
    }
    return focus;
}

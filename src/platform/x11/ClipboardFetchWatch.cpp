/*
 * Uses Qt's own xcb connection to intern the CLIPBOARD, TARGETS and TIMESTAMP atoms, then installs
 * itself as a native event filter. The filter counts SelectionRequest events for CLIPBOARD whose
 * target is neither of the other two. watching_ is set only once the filter is installed, and it
 * decides both whether count has a value and whether the destructor removes the filter.
 */
#include "platform/x11/ClipboardFetchWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace x11 {

namespace {

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    // Passing 0 for only_if_exists creates a missing atom, so NONE comes back only when the reply
    // fails.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

ClipboardFetchWatch::ClipboardFetchWatch()
{
    auto* application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = application ? application->connection() : nullptr;
    if (!connection)
        return;
    clipboard_ = atomNamed(connection, "CLIPBOARD");
    targets_ = atomNamed(connection, "TARGETS");
    timestamp_ = atomNamed(connection, "TIMESTAMP");
    if (clipboard_ == XCB_ATOM_NONE)
        return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    watching_ = true;
}

ClipboardFetchWatch::~ClipboardFetchWatch()
{
    // The application may already be gone when this object is destroyed.
    if (watching_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

std::optional<quint64> ClipboardFetchWatch::count() const
{
    return watching_ ? std::optional(fetches_) : std::nullopt;
}

bool ClipboardFetchWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Masking 0x80 clears the sent-event flag, so requests delivered through SendEvent are counted
    // too.
    if ((event->response_type & ~0x80) != XCB_SELECTION_REQUEST)
        return false;
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    // A paste that asks for TARGETS and then for a text format adds one to the count.
    if (request->selection == clipboard_ && request->target != targets_ && request->target != timestamp_)
        ++fetches_;
    // Qt still answers the request.
    return false;
}

}  // namespace x11

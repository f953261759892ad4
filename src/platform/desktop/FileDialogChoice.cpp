#include "platform/desktop/FileDialogChoice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtGlobal>

// GIO names a struct field "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace FileDialogChoice {

namespace {

// The portal starts on first use; a cold start on a loaded machine takes a
// moment, a missing one answers at once.
constexpr int portalTimeoutMs = 3000;
// Choosing folders came with version 3 of the interface.
constexpr guint32 folderChoosingVersion = 3;

}  // namespace

bool sessionHasFileChooserPortal()
{
    // Without a session bus GIO would try to launch one; there is no portal
    // to find then anyway.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))))
        return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.freedesktop.portal.FileChooser", "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, portalTimeoutMs, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool usable = value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)
        && g_variant_get_uint32(value) >= folderChoosingVersion;
    if (value)
        g_variant_unref(value);
    g_variant_unref(reply);
    return usable;
}

Kind apply()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME") && sessionHasFileChooserPortal()) {
        // Qt's portal theme keeps the desktop's own theme underneath and
        // only adds the portal's dialogs.
        qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
        return Kind::portal;
    }
    if (qEnvironmentVariable("QT_QPA_PLATFORMTHEME") == QLatin1String("xdgdesktopportal"))
        return Kind::portal;
    // Without a portal, a desktop theme's dialog helper may be missing parts
    // (and some crash); Qt Quick's dialogs work everywhere.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME"))
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    return Kind::qtQuick;
}

}  // namespace FileDialogChoice

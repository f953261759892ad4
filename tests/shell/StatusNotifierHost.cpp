/*
 * Plays the tray side of the status-notifier exchange on the session bus for tests. The host
 * object carries a watcher adaptor; `start` registers that object and claims the watcher's bus
 * name. Items that then call RegisterStatusNotifierItem are remembered in call order, without
 * duplicates. The query methods act as a panel would: read the item's Menu property, fetch the
 * dbusmenu layout and flatten it into id and label rows, and send Activate, or AboutToShow
 * followed by Event. Each bus call blocks with the event loop running and uses the caller's
 * timeout.
 */
#include "StatusNotifierHost.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>

#include <optional>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// Every item is addressed at this fixed object path; only its bus name differs.
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// A call that keeps this thread's events flowing while it waits, so the
// watcher still answers the app in the meantime.
QDBusMessage call(const QDBusMessage& message, std::chrono::milliseconds timeout)
{
    return QDBusConnection::sessionBus().call(message, QDBus::BlockWithGui, int(timeout.count()));
}

// Reads one property through the standard Properties.Get call. Yields nullopt on an error reply, a
// timeout or a reply with no arguments; otherwise unwraps the QDBusVariant the reply carries.
std::optional<QVariant> propertyOf(const QString& service, const QString& path, const QString& interface,
                                 const QString& name, std::chrono::milliseconds timeout)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get.setArguments({interface, name});
    const QDBusMessage reply = call(get, timeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// `id` is what dbusmenu Event calls address the row by; `label` is matched by text.
struct MenuRow {
    int id = 0;
    QString label;
};

// One (ia{sv}av) layout node and its children, depth first.
void readLayout(const QDBusArgument& node, QList<MenuRow>& rows)
{
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    // Nodes without a label, such as the root, add no row, but their children are still read.
    if (properties.contains(QStringLiteral("label")))
        rows.append({id, properties.value(QStringLiteral("label")).toString()});
    // Each child is a variant wrapping another (ia{sv}av) node, read recursively, so the rows come
    // out top to bottom. The end calls must mirror the begin calls in nesting order.
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        readLayout(child.variant().value<QDBusArgument>(), rows);
    }
    node.endArray();
    node.endStructure();
}

QList<MenuRow> menuRows(const QString& item, std::chrono::milliseconds timeout)
{
    const std::optional<QVariant> menu = propertyOf(item, kItemPath, kItemInterface, QStringLiteral("Menu"), timeout);
    if (!menu)
        return {};
    const QString menuPath = menu->value<QDBusObjectPath>().path();
    QDBusMessage layout = QDBusMessage::createMethodCall(item, menuPath, kMenuInterface, QStringLiteral("GetLayout"));
    // Asks for the layout from the root node (0) at unlimited depth (-1), with an empty list
    // meaning every property.
    layout.setArguments({0, -1, QStringList()});
    const QDBusMessage reply = call(layout, timeout);
    // The reply carries a revision first and the layout second, hence the size check and at(1).
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return {};
    QList<MenuRow> rows;
    readLayout(reply.arguments().at(1).value<QDBusArgument>(), rows);
    return rows;
}

}  // namespace

// The adaptor is parented to the host, so its interface is exported on the object that `start`
// registers, and it is deleted with the host.
StatusNotifierHost::StatusNotifierHost() { new StatusNotifierWatcherAdaptor(this); }

StatusNotifierHost::~StatusNotifierHost()
{
    // Only a host whose `start` obtained the name unregisters anything.
    if (!m_registered)
        return;
    QDBusConnection::sessionBus().unregisterObject(kWatcherPath);
    QDBusConnection::sessionBus().unregisterService(kWatcherService);
}

bool StatusNotifierHost::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Fails early with no session bus or when the path is taken; m_registered then stays false.
    if (!bus.isConnected() || !bus.registerObject(kWatcherPath, this))
        return false;
    m_registered = bus.registerService(kWatcherService);
    return m_registered;
}

void StatusNotifierHost::registerItem(const QString& service)
{
    // A repeated registration keeps its first position in the list.
    if (!m_items.contains(service))
        m_items.append(service);
}

bool StatusNotifierHost::activate(const QString& item, std::chrono::milliseconds timeout) const
{
    QDBusMessage click = QDBusMessage::createMethodCall(item, kItemPath, kItemInterface, QStringLiteral("Activate"));
    // Activate takes x and y screen coordinates; 0, 0 is sent. The result is true only for a
    // reply, not for an error or a timeout.
    click.setArguments({0, 0});
    return call(click, timeout).type() == QDBusMessage::ReplyMessage;
}

QStringList StatusNotifierHost::menuLabels(const QString& item, std::chrono::milliseconds timeout) const
{
    QStringList labels;
    for (const MenuRow& row : menuRows(item, timeout))
        labels.append(row.label);
    return labels;
}

bool StatusNotifierHost::clickMenuRow(const QString& item, const QString& label, std::chrono::milliseconds timeout) const
{
    // The menu path is needed here for the calls below. menuRows reads the Menu property again on
    // its own.
    const std::optional<QVariant> menu = propertyOf(item, kItemPath, kItemInterface, QStringLiteral("Menu"), timeout);
    if (!menu)
        return false;
    const QString menuPath = menu->value<QDBusObjectPath>().path();
    for (const MenuRow& row : menuRows(item, timeout)) {
        // The first row whose label matches exactly wins. With no match or an unreadable menu, the
        // result is false.
        if (row.label != label)
            continue;
        // A panel tells the menu it opens, then sends the click on the row.
        QDBusMessage opening =
            QDBusMessage::createMethodCall(item, menuPath, kMenuInterface, QStringLiteral("AboutToShow"));
        opening.setArguments({0});
        // The AboutToShow reply is ignored; only the click's reply decides the result.
        call(opening, timeout);
        QDBusMessage clicked = QDBusMessage::createMethodCall(item, menuPath, kMenuInterface, QStringLiteral("Event"));
        // Event takes the row id, the event name, a variant of data (0 here) and a timestamp,
        // given as the current seconds since the epoch.
        clicked.setArguments({row.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QVariant(0))),
                              uint(QDateTime::currentSecsSinceEpoch())});
        return call(clicked, timeout).type() == QDBusMessage::ReplyMessage;
    }
    return false;
}

StatusNotifierWatcherAdaptor::StatusNotifierWatcherAdaptor(StatusNotifierHost* host)
    : QDBusAbstractAdaptor(host)
    , m_host(host)
{
}

void StatusNotifierWatcherAdaptor::RegisterStatusNotifierItem(const QString& service)
{
    // Records the item first, so the signal relayed on the bus comes after the items list already
    // holds it.
    m_host->registerItem(service);
    emit StatusNotifierItemRegistered(service);
}

// Any host registration is announced; the name passed is ignored, and hostRegistered answers true
// regardless.
void StatusNotifierWatcherAdaptor::RegisterStatusNotifierHost(const QString&) { emit StatusNotifierHostRegistered(); }

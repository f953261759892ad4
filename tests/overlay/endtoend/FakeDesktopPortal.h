#pragma once

// The desktop portal as a headless session cannot offer it: the real
// org.freedesktop.portal.GlobalShortcuts and RemoteDesktop interfaces on the
// test's session bus, answering every request as a user who agrees would.
// A test that is itself the portal's client gives the portal a connection of
// its own, so that calls and signals go through the bus as between processes.
// Keys the app sends through the remote keyboard are typed into the
// compositor with wtype, so they reach the focused Wayland window for real.
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QProcess>
#include <QTimer>
#include <QVariantMap>

#include <xkbcommon/xkbcommon.h>

namespace fake_portal {

struct ShortcutEntry {
    QString id;
    QVariantMap properties;
};

inline QDBusArgument& operator<<(QDBusArgument& out, const ShortcutEntry& entry)
{
    out.beginStructure();
    out << entry.id << entry.properties;
    out.endStructure();
    return out;
}

inline const QDBusArgument& operator>>(const QDBusArgument& in, ShortcutEntry& entry)
{
    in.beginStructure();
    in >> entry.id >> entry.properties;
    in.endStructure();
    return in;
}

}  // namespace fake_portal

Q_DECLARE_METATYPE(fake_portal::ShortcutEntry)

namespace fake_portal {

inline const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");

// What the requests of one client were, for the test to check.
struct Record {
    QStringList calls;
    QVariantMap selectDevicesOptions;
    QList<ShortcutEntry> boundShortcuts;
    QString shortcutsSession;
    QString typed;
};

// Answers a request through its Request object once the method's reply is out.
inline QDBusObjectPath respondLater(const QDBusMessage& call, const QVariantMap& options, QVariantMap results,
                                    QDBusConnection bus = QDBusConnection::sessionBus())
{
    QString sender = call.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = objectPath + QStringLiteral("/request/") + sender + QLatin1Char('/')
                         + options.value(QStringLiteral("handle_token")).toString();
    QTimer::singleShot(50, [path, results, bus] {
        QDBusMessage response =
            QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << uint(0) << results;
        QDBusConnection(bus).send(response);
    });
    return QDBusObjectPath(path);
}

inline QString newSession(const QVariantMap& options)
{
    return objectPath + QStringLiteral("/session/wendle/") + options.value(QStringLiteral("session_handle_token")).toString();
}

class RemoteDesktop : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableDeviceTypes READ availableDeviceTypes)
public:
    RemoteDesktop(QObject* parent, Record& record, QDBusConnection bus)
        : QDBusAbstractAdaptor(parent), record_(record), bus_(std::move(bus))
    {
        flush_.setSingleShot(true);
        flush_.setInterval(300);
        connect(&flush_, &QTimer::timeout, this, &RemoteDesktop::typePending);
    }
    uint version() const { return 2; }
    uint availableDeviceTypes() const { return 7; }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& call)
    {
        record_.calls << QStringLiteral("RemoteDesktop.CreateSession");
        return respondLater(call, options, {{QStringLiteral("session_handle"), newSession(options)}}, bus_);
    }
    QDBusObjectPath SelectDevices(const QDBusObjectPath&, const QVariantMap& options, const QDBusMessage& call)
    {
        record_.calls << QStringLiteral("RemoteDesktop.SelectDevices");
        record_.selectDevicesOptions = options;
        return respondLater(call, options, {}, bus_);
    }
    QDBusObjectPath Start(const QDBusObjectPath&, const QString&, const QVariantMap& options, const QDBusMessage& call)
    {
        record_.calls << QStringLiteral("RemoteDesktop.Start");
        return respondLater(call, options,
                            {{QStringLiteral("devices"), uint(1)}, {QStringLiteral("restore_token"), QStringLiteral("consent-1")}},
                            bus_);
    }
    void NotifyKeyboardKeysym(const QDBusObjectPath&, const QVariantMap&, int keysym, uint state)
    {
        if (state != 1)
            return;
        char utf8[8] = {};
        if (xkb_keysym_to_utf8(xkb_keysym_t(keysym), utf8, sizeof utf8) > 0)
            pending_ += QString::fromUtf8(utf8);
        else if (keysym == 0xff0d)
            pending_ += QLatin1Char('\n');
        flush_.start();
    }

private:
    void typePending()
    {
        record_.typed += pending_;
        // wtype hands the compositor a new keyboard; a key sent at once may
        // beat its keymap to the client, so it waits a moment first.
        QProcess::execute(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("300"), QStringLiteral("--"), pending_});
        pending_.clear();
    }

    Record& record_;
    QDBusConnection bus_;
    QString pending_;
    QTimer flush_;
};

class GlobalShortcuts : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    GlobalShortcuts(QObject* parent, Record& record, QDBusConnection bus)
        : QDBusAbstractAdaptor(parent), record_(record), bus_(std::move(bus))
    {
    }
    // 1 as in xdg-desktop-portal 1.16; 2 offers ConfigureShortcuts.
    uint interfaceVersion = 1;
    uint version() const { return interfaceVersion; }

    // What the desktop's dialog binds each shortcut id to; an id missing
    // here is left unbound.
    QMap<QString, QString> triggers{{QStringLiteral("push-to-talk"), QStringLiteral("Ctrl+Alt+D")},
                                    {QStringLiteral("hands-free"), QStringLiteral("Ctrl+Alt+H")}};

    // What the desktop sends when the user presses or releases a shortcut.
    void press(const QString& id, bool down)
    {
        QDBusMessage signal = QDBusMessage::createSignal(objectPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                                         down ? QStringLiteral("Activated") : QStringLiteral("Deactivated"));
        signal << QVariant::fromValue(QDBusObjectPath(record_.shortcutsSession)) << id << qulonglong(0) << QVariantMap();
        bus_.send(signal);
    }

    // The user gave a shortcut other keys in the desktop's settings.
    void rebindInDesktop(const QString& id, const QString& trigger)
    {
        triggers.insert(id, trigger);
        QDBusMessage signal = QDBusMessage::createSignal(objectPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                                         QStringLiteral("ShortcutsChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(record_.shortcutsSession)) << QVariant::fromValue(bound());
        bus_.send(signal);
    }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& call)
    {
        record_.calls << QStringLiteral("GlobalShortcuts.CreateSession");
        record_.shortcutsSession = newSession(options);
        return respondLater(call, options, {{QStringLiteral("session_handle"), record_.shortcutsSession}}, bus_);
    }
    QDBusObjectPath BindShortcuts(const QDBusObjectPath&, const QList<fake_portal::ShortcutEntry>& shortcuts, const QString&,
                                  const QVariantMap& options, const QDBusMessage& call)
    {
        record_.calls << QStringLiteral("GlobalShortcuts.BindShortcuts");
        record_.boundShortcuts = shortcuts;
        return respondLater(call, options, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound())}}, bus_);
    }
    QDBusObjectPath ListShortcuts(const QDBusObjectPath&, const QVariantMap& options, const QDBusMessage& call)
    {
        record_.calls << QStringLiteral("GlobalShortcuts.ListShortcuts");
        return respondLater(call, options, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound())}}, bus_);
    }
    void ConfigureShortcuts(const QDBusObjectPath&, const QString&, const QVariantMap&, const QDBusMessage& call)
    {
        if (interfaceVersion < 2) {
            call.setDelayedReply(true);
            bus_.send(call.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method")));
            return;
        }
        record_.calls << QStringLiteral("GlobalShortcuts.ConfigureShortcuts");
    }

signals:
    void Activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void Deactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void ShortcutsChanged(const QDBusObjectPath& session, const QList<fake_portal::ShortcutEntry>& shortcuts);

private:
    // The bound shortcuts with the keys the desktop gave them.
    QList<ShortcutEntry> bound() const
    {
        QList<ShortcutEntry> entries;
        for (ShortcutEntry entry : record_.boundShortcuts) {
            if (!triggers.contains(entry.id))
                continue;
            entry.properties.remove(QStringLiteral("preferred_trigger"));
            entry.properties.insert(QStringLiteral("trigger_description"), triggers.value(entry.id));
            entries << entry;
        }
        return entries;
    }

    Record& record_;
    QDBusConnection bus_;
};

// Owns the portal's bus name and object for the life of a test.
class Portal {
public:
    explicit Portal(QDBusConnection bus = QDBusConnection::sessionBus()) : bus_(std::move(bus))
    {
        qDBusRegisterMetaType<ShortcutEntry>();
        qDBusRegisterMetaType<QList<ShortcutEntry>>();
        remoteDesktop = new RemoteDesktop(&object_, record, bus_);
        shortcuts = new GlobalShortcuts(&object_, record, bus_);
        registered = bus_.registerObject(objectPath, &object_, QDBusConnection::ExportAdaptors)
                     && bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~Portal()
    {
        bus_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus_.unregisterObject(objectPath);
    }

    Record record;
    RemoteDesktop* remoteDesktop = nullptr;
    GlobalShortcuts* shortcuts = nullptr;
    bool registered = false;

private:
    QDBusConnection bus_;
    QObject object_;
};

}  // namespace fake_portal

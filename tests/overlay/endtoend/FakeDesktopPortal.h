#pragma once

// The desktop portal as a headless session cannot offer it: the real
// org.freedesktop.portal.GlobalShortcuts, RemoteDesktop and Screenshot
// interfaces on the test's session bus, answering every request as a user
// who agrees would (the screenshot's answer can be set to a cancel or a
// failure). Keys the app sends through the remote keyboard are typed into
// the compositor with wtype, so they reach the focused Wayland window for
// real; a screenshot is a picture the test chose, written to a file as the
// desktop would. A test that is itself the portal's client gives the portal a
// connection of its own, so that calls and signals go through the bus as
// between processes.
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTimer>
#include <QUrl>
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
    QList<QVariantMap> screenshotOptions;
    QStringList screenshotParents;
};

// The connection the portal answers and signals on: the session bus, or the
// test's own connection to it. Never destroyed, so no connection outlives
// the bus machinery at exit.
inline QDBusConnection& portalBus()
{
    static auto* bus = new QDBusConnection(QDBusConnection::sessionBus());
    return *bus;
}

// Answers a request through its Request object once the method's reply is out.
inline QDBusObjectPath respondLater(const QDBusMessage& call, const QVariantMap& options, QVariantMap results,
                                    uint code = 0, int delayMs = 50)
{
    QString sender = call.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = objectPath + QStringLiteral("/request/") + sender + QLatin1Char('/')
                         + options.value(QStringLiteral("handle_token")).toString();
    QTimer::singleShot(delayMs, [path, results, code] {
        QDBusMessage response =
            QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        portalBus().send(response);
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
    RemoteDesktop(QObject* parent, Record& record) : QDBusAbstractAdaptor(parent), record_(record)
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
        return respondLater(call, options, {{QStringLiteral("session_handle"), newSession(options)}});
    }
    QDBusObjectPath SelectDevices(const QDBusObjectPath&, const QVariantMap& options, const QDBusMessage& call)
    {
        record_.calls << QStringLiteral("RemoteDesktop.SelectDevices");
        record_.selectDevicesOptions = options;
        return respondLater(call, options, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath&, const QString&, const QVariantMap& options, const QDBusMessage& call)
    {
        record_.calls << QStringLiteral("RemoteDesktop.Start");
        return respondLater(call, options,
                            {{QStringLiteral("devices"), uint(1)}, {QStringLiteral("restore_token"), QStringLiteral("consent-1")}});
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
    QString pending_;
    QTimer flush_;
};

class GlobalShortcuts : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    GlobalShortcuts(QObject* parent, Record& record) : QDBusAbstractAdaptor(parent), record_(record) {}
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
        portalBus().send(signal);
    }

    // The user gave a shortcut other keys in the desktop's settings.
    void rebindInDesktop(const QString& id, const QString& trigger)
    {
        triggers.insert(id, trigger);
        QDBusMessage signal = QDBusMessage::createSignal(objectPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                                         QStringLiteral("ShortcutsChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(record_.shortcutsSession)) << QVariant::fromValue(bound());
        portalBus().send(signal);
    }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& call)
    {
        record_.calls << QStringLiteral("GlobalShortcuts.CreateSession");
        record_.shortcutsSession = newSession(options);
        return respondLater(call, options, {{QStringLiteral("session_handle"), record_.shortcutsSession}});
    }
    QDBusObjectPath BindShortcuts(const QDBusObjectPath&, const QList<fake_portal::ShortcutEntry>& shortcuts, const QString&,
                                  const QVariantMap& options, const QDBusMessage& call)
    {
        record_.calls << QStringLiteral("GlobalShortcuts.BindShortcuts");
        record_.boundShortcuts = shortcuts;
        return respondLater(call, options, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound())}});
    }
    QDBusObjectPath ListShortcuts(const QDBusObjectPath&, const QVariantMap& options, const QDBusMessage& call)
    {
        record_.calls << QStringLiteral("GlobalShortcuts.ListShortcuts");
        return respondLater(call, options, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound())}});
    }
    void ConfigureShortcuts(const QDBusObjectPath&, const QString&, const QVariantMap&, const QDBusMessage& call)
    {
        if (interfaceVersion < 2) {
            call.setDelayedReply(true);
            portalBus().send(call.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method")));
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
};

class ScreenshotPortal : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)
public:
    ScreenshotPortal(QObject* parent, Record& record) : QDBusAbstractAdaptor(parent), record_(record) {}
    uint version() const { return 2; }

    // What the user does in the desktop's view: 0 picks `picture`, 1
    // cancels, 2 is a failure; the answer comes after `answerDelayMs`.
    uint answer = 0;
    int answerDelayMs = 50;
    QImage picture;
    QString folder;  // where the desktop writes its files
    QStringList written;

public slots:
    QDBusObjectPath Screenshot(const QString& parentWindow, const QVariantMap& options, const QDBusMessage& call)
    {
        record_.calls << QStringLiteral("Screenshot.Screenshot");
        record_.screenshotParents << parentWindow;
        record_.screenshotOptions << options;
        QVariantMap results;
        if (answer == 0) {
            const QString file = QDir(folder).filePath(QStringLiteral("Screenshot %1.png").arg(written.size() + 1));
            if (!QDir().mkpath(folder) || !picture.save(file, "PNG"))
                return respondLater(call, options, {}, 2, answerDelayMs);
            written << file;
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
        }
        return respondLater(call, options, results, answer, answerDelayMs);
    }

private:
    Record& record_;
};

// Owns the portal's bus name and object for the life of a test.
class Portal {
public:
    explicit Portal(const QDBusConnection& bus = QDBusConnection::sessionBus())
    {
        portalBus() = bus;
        qDBusRegisterMetaType<ShortcutEntry>();
        qDBusRegisterMetaType<QList<ShortcutEntry>>();
        remoteDesktop = new RemoteDesktop(&object_, record);
        shortcuts = new GlobalShortcuts(&object_, record);
        screenshot = new ScreenshotPortal(&object_, record);
        registered = portalBus().registerObject(objectPath, &object_, QDBusConnection::ExportAdaptors)
                     && portalBus().registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~Portal()
    {
        portalBus().unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        portalBus().unregisterObject(objectPath);
        portalBus() = QDBusConnection::sessionBus();
    }

    Record record;
    RemoteDesktop* remoteDesktop = nullptr;
    GlobalShortcuts* shortcuts = nullptr;
    ScreenshotPortal* screenshot = nullptr;
    bool registered = false;

private:
    QObject object_;
};

}  // namespace fake_portal

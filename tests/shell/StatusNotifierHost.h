#pragma once

#include <QDBusAbstractAdaptor>
#include <QObject>
#include <QStringList>

#include <chrono>

// A desktop panel's tray on the test's private session bus: it owns the
// status notifier watcher's name and says a host is there, so the app's
// tray icon registers its item over D-Bus instead of looking for an X11
// tray; then it acts on that item as a user's clicks on a panel would.
// Start it before the app: Qt looks for the watcher once per process.
class StatusNotifierHost : public QObject {
    Q_OBJECT
public:
    StatusNotifierHost();
    ~StatusNotifierHost() override;

    // Takes the watcher's name; false when the session bus refused it.
    bool start();
    // The bus names of the items registered so far, first first.
    const QStringList& items() const { return m_items; }

    // A left click on the item's icon.
    bool activate(const QString& item, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // The labels of the item's menu rows, top to bottom; empty when it could not be read.
    QStringList menuLabels(const QString& item, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Opens the item's menu and clicks the row with that label.
    bool clickMenuRow(const QString& item, const QString& label,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // The watcher's interface, as the items call it.
    void registerItem(const QString& service);

private:
    QStringList m_items;
    bool m_registered = false;
};

// org.kde.StatusNotifierWatcher on the host's object.
class StatusNotifierWatcherAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit StatusNotifierWatcherAdaptor(StatusNotifierHost* host);

    QStringList registeredItems() const { return m_host->items(); }
    static bool hostRegistered() { return true; }
    static int protocolVersion() { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    StatusNotifierHost* m_host;
};

#pragma once

#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

// Global shortcuts through the XDG desktop portal (KDE Plasma, GNOME 48 and
// later, Hyprland): the app names its shortcuts, the desktop lets the user
// bind them in its own dialog, and reports every press and release, whatever
// window has the focus.
namespace wayland {

class GlobalShortcutsPortal : public QObject {
    Q_OBJECT
public:
    struct Shortcut {
        QString id;
        QString description;
        QString preferredTrigger;  // in the portal's notation ("CTRL+ALT+d"); may be empty
    };

    explicit GlobalShortcutsPortal(QObject* parent = nullptr);
    ~GlobalShortcutsPortal() override;

    // The session bus has a portal with the GlobalShortcuts interface.
    static bool offered();

    // Opens a session and asks the desktop to bind these shortcuts; calling
    // it again asks again (the desktop may show its dialog to change them).
    void bind(const QList<Shortcut>& shortcuts);
    bool isBound() const { return bound_; }
    // What the desktop reported for each shortcut id ("Ctrl+Alt+D").
    QMap<QString, QString> triggers() const { return triggers_; }

signals:
    void activated(const QString& id);
    void deactivated(const QString& id);
    // The bind finished: `ok` false when the user or the desktop refused,
    // with the portal's error when the call itself failed.
    void bindFinished(bool ok, const QString& error);

private slots:
    void onActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);
    void onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                       const QVariantMap& options);

private:
    void bindInSession(const QList<Shortcut>& shortcuts);

    QDBusObjectPath session_;
    bool bound_ = false;
    QMap<QString, QString> triggers_;
};

}  // namespace wayland

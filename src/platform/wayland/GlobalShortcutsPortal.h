#pragma once

#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

class QDBusMessage;

// Global shortcuts through the XDG desktop portal (KDE Plasma, GNOME 48 and
// later, Hyprland): the app names its shortcuts, the desktop lets the user
// bind them in its own dialog, and reports every press and release, whatever
// window has the focus, and every change of a binding.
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

    // Opens a session and asks the desktop to bind these shortcuts (closing
    // the session of an earlier bind).
    void bind(const QList<Shortcut>& shortcuts);
    bool isBound() const { return bound_; }
    // What the desktop reported for each shortcut id ("Ctrl+Alt+D"); an id
    // the desktop left unbound is missing or maps to an empty text.
    QMap<QString, QString> triggers() const { return triggers_; }

    // Asks the desktop to let the user change the bindings: its own dialog
    // for this session where the portal offers one (version 2), otherwise a
    // bind of the same shortcuts in a new session, since a session takes one
    // bind only. What comes of it arrives as triggersChanged. Does nothing
    // while a bind waits for its answer.
    void change();
    // Asks the desktop what it binds now; triggersChanged follows if that
    // differs from what is known.
    void refresh();

signals:
    void activated(const QString& id);
    void deactivated(const QString& id);
    // The bind finished: `ok` false when the user or the desktop refused,
    // with the portal's error when the call itself failed.
    void bindFinished(bool ok, const QString& error);
    // triggers() changed: a bind, a listing or the desktop's own report.
    void triggersChanged();

private slots:
    void onActivated(const QDBusMessage& signal);
    void onDeactivated(const QDBusMessage& signal);
    void onShortcutsChanged(const QDBusMessage& signal);

private:
    void bindInSession();
    void readVersion();
    void takeTriggers(const QVariant& reported);
    void setTriggers(const QMap<QString, QString>& triggers);
    // The shortcut id of an Activated or Deactivated signal of this session.
    std::optional<QString> shortcutOfSession(const QDBusMessage& signal) const;

    QDBusObjectPath session_;
    QList<Shortcut> shortcuts_;
    uint version_ = 0;
    bool binding_ = false;  // a bind waits for the desktop's answer
    bool bound_ = false;
    QMap<QString, QString> triggers_;
};

}  // namespace wayland

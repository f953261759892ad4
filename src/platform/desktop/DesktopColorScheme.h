#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

// Whether the desktop prefers dark windows: the settings portal's
// org.freedesktop.appearance color-scheme when it states a preference, else
// the lightness of the application palette's window colour.
class DesktopColorScheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool prefersDark READ prefersDark NOTIFY prefersDarkChanged)
public:
    explicit DesktopColorScheme(QDBusConnection connection = QDBusConnection::sessionBus(),
                                QObject* parent = nullptr);

    bool prefersDark() const;

    // The portal's value: 0 no preference, 1 dark, 2 light; -1 while unknown.
    int portalScheme() const { return m_portalScheme; }

signals:
    void prefersDarkChanged(bool prefersDark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onSettingChanged(const QDBusMessage& signal);

private:
    void readPortal();
    void setPortalScheme(int scheme);
    void update();

    QDBusConnection m_connection;
    int m_portalScheme = -1;
    bool m_prefersDark = false;
};

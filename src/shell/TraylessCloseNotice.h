#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class DefaultsStore;
class NotificationCenter;
class QWindow;

// Closing the main window leaves Wendle running. With a tray icon the way back
// is in sight; on a desktop without a system tray nothing on screen is left, so
// the first time the window goes away there the user is told, in a notice,
// that the app still runs and how to bring its window back. Said once per
// user, remembered in the defaults store.
class TraylessCloseNotice : public QObject {
    Q_OBJECT
public:
    TraylessCloseNotice(DefaultsStore& defaults, NotificationCenter& notices, std::function<bool()> trayAvailable,
                        QObject* parent = nullptr);

    // Watches this window's hiding; quitting the app is not a close.
    void watch(QWindow* window);

    static const QString category;
    static const QString title;
    static const QString body;
    static const QString shownKey;

private:
    void windowHidden();

    DefaultsStore& m_defaults;
    NotificationCenter& m_notices;
    std::function<bool()> m_trayAvailable;
    QPointer<QWindow> m_window;
    bool m_quitting = false;
};

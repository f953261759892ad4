#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class DefaultsStore;
class NotificationCenter;
class QWindow;

// Closing the main window leaves Wendle running. With a tray icon the way back
// is in sight; on a desktop without a system tray nothing on screen is left, so
// the first time the window goes away there the user is told that the app
// still runs and how to bring its window back: in a desktop notification, or,
// where no notification service answers, in a small window of its own. Said
// once per user, remembered in the defaults store once it was on screen.
class TraylessCloseNotice : public QObject {
    Q_OBJECT
public:
    // Shows the notice's title and body in a window; calls `shown` once the
    // window is on screen (never, when it could not be shown).
    using ShowWindow =
        std::function<void(const QString& title, const QString& body, std::function<void()> shown)>;

    TraylessCloseNotice(DefaultsStore& defaults, NotificationCenter& notices, std::function<bool()> trayAvailable,
                        ShowWindow showWindow, QObject* parent = nullptr);

    // Watches this window's hiding; quitting the app is not a close.
    void watch(QWindow* window);

    static const QString category;
    static const QString title;
    static const QString body;
    static const QString shownKey;

private:
    void windowHidden();
    void markShown(const QString& how);

    DefaultsStore& m_defaults;
    NotificationCenter& m_notices;
    std::function<bool()> m_trayAvailable;
    ShowWindow m_showWindow;
    QPointer<QWindow> m_window;
    bool m_quitting = false;
    bool m_telling = false;  // a notice is on its way in this run
};

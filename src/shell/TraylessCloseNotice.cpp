/*
 * Watches one window and, the first time it is hidden on a desktop without a tray, tells the user
 * the app still runs. windowHidden first checks for quitting, a notice already under way, the
 * remembered flag and the tray. It then asks the notification center whether it answers and posts
 * a notification, or falls back to a window shown through the given function. Once either reached
 * the screen, a flag in the defaults store keeps the notice from ever being given again.
 */
#include "shell/TraylessCloseNotice.h"

#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "platform/desktop/NotificationCenter.h"

#include <QCoreApplication>
#include <QWindow>

const QString TraylessCloseNotice::category = QStringLiteral("WINDOW_CLOSED_WITHOUT_TRAY");
const QString TraylessCloseNotice::title = QStringLiteral("Wendle is still running");
const QString TraylessCloseNotice::body =
    QStringLiteral("Open Wendle from your applications to bring its window back. To quit, press Ctrl+Q in the window.");
const QString TraylessCloseNotice::shownKey = QStringLiteral("didExplainReopenWithoutTray");

TraylessCloseNotice::TraylessCloseNotice(DefaultsStore& defaults, NotificationCenter& notices,
                                         std::function<bool()> trayAvailable, ShowWindow showWindow, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_notices(notices)
    , m_trayAvailable(std::move(trayAvailable))
    , m_showWindow(std::move(showWindow))
{
    // A window hidden while the app quits is not a close that needs explaining.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { m_quitting = true; });
}

void TraylessCloseNotice::watch(QWindow* window)
{
    // Only the first non-null window is watched; any later one is ignored.
    if (m_window || !window)
        return;
    m_window = window;
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            windowHidden();
    });
}

void TraylessCloseNotice::windowHidden()
{
    // m_telling blocks a second attempt while one is under way. It is not cleared after success,
    // so within a run the notice is tried at most once.
    if (m_quitting || QCoreApplication::closingDown() || m_telling || m_defaults.boolReading(shownKey))
        return;
    if (m_trayAvailable && m_trayAvailable())
        return;
    m_telling = true;
    WendleLog::log(QStringLiteral("[App] the window closed on a desktop without a tray"));
    // The availability answer may come later; the guarded pointer lets the callback see that this
    // object is gone.
    QPointer<TraylessCloseNotice> self(this);
    m_notices.checkAvailability([self](bool available) {
        if (!self)
            return;
        if (available) {
            self->m_notices.post(UserNotification{category, title, body, {}, {}, category});
            self->markShown(QStringLiteral("a notification"));
            return;
        }
        if (!self->m_showWindow) {
            WendleLog::log(QStringLiteral("[App] no notification service and no way to show a window; not told"));
            // Cleared here so a later hide may try again.
            self->m_telling = false;
            return;
        }
        WendleLog::log(QStringLiteral("[App] no notification service answers; showing the notice in a window"));
        // The flag is written only once the window is on screen. If it never shows, m_telling
        // stays set and nothing more is tried in this run.
        self->m_showWindow(title, body, [self] {
            if (self)
                self->markShown(QStringLiteral("a window"));
        });
    });
}

void TraylessCloseNotice::markShown(const QString& how)
{
    WendleLog::log(QStringLiteral("[App] told the user how to reopen the window, in ") + how);
    m_defaults.setBool(shownKey, true);
}

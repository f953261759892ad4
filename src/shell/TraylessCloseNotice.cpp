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
                                         std::function<bool()> trayAvailable, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_notices(notices)
    , m_trayAvailable(std::move(trayAvailable))
{
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { m_quitting = true; });
}

void TraylessCloseNotice::watch(QWindow* window)
{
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
    if (m_quitting || QCoreApplication::closingDown() || m_defaults.boolReading(shownKey))
        return;
    if (m_trayAvailable && m_trayAvailable())
        return;
    WendleLog::log(QStringLiteral("[App] the window closed on a desktop without a tray; telling the user how to reopen it"));
    m_notices.post(UserNotification{category, title, body, {}, {}, category});
    m_defaults.setBool(shownKey, true);
}

/*
 * Keeps a system tray icon and its context menu in step with the central state. The menu is built
 * once from MenuBarRows. Dictation, model and set-up changes later rewrite only the status and
 * model rows in place. Meeting, update, icon, theme and style changes go to the MenuBarLabel,
 * whose changed signal redraws the tray picture. Commands from the caller are wired to the menu
 * actions and to a click on the icon.
 */
#include "shell/TrayIcon.h"

#include "app/AppState.h"
#include "overlay/AppIconManager.h"
#include "ui/main/MenuBarRows.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(AppState& appState, std::function<bool()> effectiveDark, Commands commands, QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_effectiveDark(std::move(effectiveDark))
    , m_offers(commands.offers)
    , m_menu(std::make_unique<QMenu>())
    , m_tray(new QSystemTrayIcon(this))
{
    // The rows are built before the menu is attached. buildMenu also records the status and model
    // actions that refreshStatusRows later rewrites.
    buildMenu(commands);
    m_tray->setContextMenu(m_menu.get());
    m_tray->setToolTip(QStringLiteral("Wendle"));
    // Only a Trigger activation opens the window; a missing openMainWindow command makes the click
    // do nothing.
    connect(m_tray, &QSystemTrayIcon::activated, this, [open = commands.openMainWindow](auto reason) {
        if (reason == QSystemTrayIcon::Trigger && open)
            open();
    });

    connect(&appState, &AppState::activeMeetingIdChanged, this, &TrayIcon::refresh);
    connect(&appState, &AppState::updateAvailableVersionChanged, this, &TrayIcon::refresh);
    connect(&appState, &AppState::appIconRevisionChanged, this, &TrayIcon::refresh);
    connect(&appState, &AppState::colorThemeChanged, this, &TrayIcon::refresh);
    connect(&appState, &AppState::appIconStyleChanged, this, &TrayIcon::refresh);
    // These three signals change only the status and model rows, so they skip the picture redraw.
    for (auto signal : {&AppState::dictationStateChanged, &AppState::loadedModelIdChanged, &AppState::modelSetupStateChanged})
        connect(&appState, signal, this, &TrayIcon::refreshStatusRows);
    // Each change of the label rebuilds the tray icon from its pictures at scale 1 and 2, so
    // high-density displays get a sharp one.
    connect(&m_label, &MenuBarLabel::changed, this, [this] {
        QIcon icon;
        for (qreal scale : {1.0, 2.0})
            icon.addPixmap(QPixmap::fromImage(m_label.currentIcon(scale)));
        m_tray->setIcon(icon);
    });
    // This draws the picture once now, since none of the connected signals has fired yet.
    refresh();
}

TrayIcon::~TrayIcon() { m_label.remove(); }

namespace {

// A small picture for a row that DBusMenu can carry: the status dot or the
// warning sign.
QIcon rowIcon(const MenuBarRows::Row& row)
{
    // A row with neither a dot nor a warning gets a null icon, so the menu shows its text alone.
    if (!row.dot && !row.warning)
        return {};
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (row.dot) {
        painter.setBrush(*row.dot);
        // An 8-pixel circle spans 4 to 12 on each axis, centred in the 16 by 16 pixmap.
        painter.drawEllipse(QRectF(4, 4, 8, 8));
    } else {
        painter.setBrush(QColor(255, 149, 0));
        // This draws an orange triangle with a white mark: a stroke from y 6.5 to 10 and a point
        // at 12.2.
        painter.drawPolygon(QPolygonF({QPointF(8, 2), QPointF(14.5, 14), QPointF(1.5, 14)}));
        painter.setPen(QPen(Qt::white, 1.6));
        painter.drawLine(QPointF(8, 6.5), QPointF(8, 10));
        painter.drawPoint(QPointF(8, 12.2));
    }
    return QIcon(pixmap);
}

}  // namespace

void TrayIcon::buildMenu(const Commands& commands)
{
    using MenuBarRows::Kind;
    for (const MenuBarRows::Row& row : MenuBarRows::rows(*m_appState, m_offers)) {
        if (row.kind == Kind::separator) {
            m_menu->addSeparator();
            continue;
        }
        // Status and model rows keep an empty command: they become actions that trigger nothing.
        std::function<void()> command;
        switch (row.kind) {
        case Kind::openWindow: command = commands.openMainWindow; break;
        case Kind::settings: command = commands.openSettings; break;
        case Kind::checkForUpdates: command = commands.checkForUpdates; break;
        case Kind::sendFeedback: command = commands.sendFeedback; break;
        case Kind::quit: command = commands.quit; break;
        case Kind::status:
        case Kind::model:
        // Separators were handled above; the case is listed only to cover every kind.
        case Kind::separator: break;
        }
        QAction* action = m_menu->addAction(rowIcon(row), row.text);
        action->setEnabled(row.enabled);
        // An empty shortcut text leaves the action without one.
        if (!row.shortcut.isEmpty())
            action->setShortcut(QKeySequence(row.shortcut));
        // A command the caller left empty leaves the action unconnected.
        if (command)
            connect(action, &QAction::triggered, this, [command] { command(); });
        if (row.kind == Kind::status)
            m_statusRow = action;
        if (row.kind == Kind::model)
            m_modelRow = action;
    }
}

void TrayIcon::refreshStatusRows()
{
    if (!m_appState)
        return;
    // In place: other rows (the updater's) live in the same menu.
    for (const MenuBarRows::Row& row : MenuBarRows::rows(*m_appState, m_offers)) {
        // The rows are recomputed so their texts match the state now. Only the two recorded
        // actions are rewritten, and every other action in the menu is left as it is.
        QAction* action = row.kind == MenuBarRows::Kind::status ? m_statusRow
                          : row.kind == MenuBarRows::Kind::model ? m_modelRow
                                                                 : nullptr;
        if (!action)
            continue;
        action->setText(row.text);
        action->setIcon(rowIcon(row));
    }
}

void TrayIcon::show()
{
    m_label.show();
    m_tray->show();
}

void TrayIcon::refresh()
{
    if (!m_appState)
        return;
    // The recording look follows whether a meeting is active, and the update look follows whether
    // an update version is known.
    m_label.setRecording(m_appState->activeMeetingId().has_value());
    m_label.setUpdateAvailable(m_appState->updateAvailableVersion().has_value());
    // Dark or light comes from the icon style together with the effective appearance. Without an
    // effectiveDark function, that appearance counts as not dark.
    m_label.setLook(m_appState->colorTheme(),
                    AppIconManager::resolveDark(m_appState->appIconStyle(), m_effectiveDark && m_effectiveDark()));
}

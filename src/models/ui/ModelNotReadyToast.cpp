/*
 * Shows a short message in a frameless, click-through QML window near the bottom centre of the
 * primary screen and hides it again with a single-shot timer, or hands the message to the notify
 * callback when windows cannot be positioned. The view is built lazily on the first show and
 * reused afterwards. Each show stops the timer first and restarts it only once the window is up,
 * and the message is remembered even when only the callback receives it.
 */
#include "models/ui/ModelNotReadyToast.h"

#include "base/WendleLog.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <algorithm>

ModelNotReadyToast::ModelNotReadyToast(Notify notify, std::chrono::milliseconds visibleFor, QObject* parent)
    : QObject(parent), m_notify(std::move(notify))
{
    m_dismiss.setSingleShot(true);
    m_dismiss.setInterval(visibleFor);
    connect(&m_dismiss, &QTimer::timeout, this, &ModelNotReadyToast::hideToast);
}

ModelNotReadyToast::~ModelNotReadyToast() = default;

QSize ModelNotReadyToast::panelSizeFor(const QSizeF& fitting)
{
    // Example: fitting 150.2 x 30 rounds up to 151 x 30 and becomes 200 x 40; fitting 512 x 55.5
    // becomes 400 x 56.
    const int width = int(std::clamp(std::ceil(fitting.width()), 200.0, 400.0));
    const int height = int(std::max(std::ceil(fitting.height()), 40.0));
    return {width, height};
}

bool ModelNotReadyToast::canPlaceWindows() const
{
    // Wayland sessions are detected by the platform name prefix, since a client there cannot
    // choose where its window appears.
    return QGuiApplication::primaryScreen() && !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void ModelNotReadyToast::ensureView()
{
    // The view is created once and reused by every later show.
    if (m_view)
        return;
    m_view = std::make_unique<QQuickView>();
    m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                     Qt::WindowTransparentForInput);
    m_view->setColor(Qt::transparent);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Wendle/ModelNotReadyToast.qml")));
    // Load errors are only logged; the root object then stays null and showToast returns without
    // showing anything.
    if (m_view->status() == QQuickView::Error) {
        for (const QQmlError& error : m_view->errors())
            WendleLog::log(QStringLiteral("ModelNotReadyToast: ") + error.toString());
    }
}

void ModelNotReadyToast::showToast(const QString& message, const QColor& accentColor)
{
    m_dismiss.stop();
    m_message = message;
    if (!canPlaceWindows()) {
        if (m_notify)
            m_notify(message);
        return;
    }
    ensureView();
    QQuickItem* root = m_view->rootObject();
    // With no root, the message is stored but no window shows and the dismiss timer is not
    // started.
    if (!root)
        return;
    root->setProperty("message", message);
    root->setProperty("accentColor", accentColor);
    const QSize size = panelSizeFor(QSizeF(root->implicitWidth(), root->implicitHeight()));
    m_view->resize(size);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // bottom() + 1 is the first row below the available area, so the panel ends 60 px above it.
    // Example: area rows 0 to 1039, height 40 gives y = 1040 - 60 - 40 = 940.
    m_view->setPosition(visible.center().x() - size.width() / 2, visible.bottom() + 1 - 60 - size.height());
    m_view->setOpacity(1.0);
    m_view->show();
    m_dismiss.start();
}

void ModelNotReadyToast::hideToast()
{
    // Stopping the timer keeps an explicit hide from being followed by a later timeout.
    m_dismiss.stop();
    if (m_view)
        m_view->hide();
}

bool ModelNotReadyToast::isShown() const { return m_view && m_view->isVisible(); }

QSize ModelNotReadyToast::panelSize() const { return m_view ? m_view->size() : QSize(); }

QPoint ModelNotReadyToast::panelPosition() const { return m_view ? m_view->position() : QPoint(); }

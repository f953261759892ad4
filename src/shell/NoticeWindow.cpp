/*
 * Builds a notice window from a QML component with its heading and message set at creation. It
 * keeps the window owned by C++, reports its first drawn frame once, and deletes it once it is
 * hidden.
 */
#include "shell/NoticeWindow.h"

#include "base/WendleLog.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

void showNoticeWindow(QQmlEngine& engine, const QString& heading, const QString& message,
                      std::function<void()> shown)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/NoticeWindow.qml")));
    QObject* created = component.createWithInitialProperties(
        {{QStringLiteral("heading"), heading}, {QStringLiteral("message"), message}});
    auto* window = qobject_cast<QQuickWindow*>(created);
    if (!window) {
        WendleLog::log(QStringLiteral("[App] the notice window could not be made: ") + component.errorString());
        delete created;
        return;
    }
    // C++ ownership keeps the QML engine from collecting the window; it is deleted only by the
    // hide handler below.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    // On screen means drawn, not merely asked to show.
    auto firstFrame = std::make_shared<QMetaObject::Connection>();
    *firstFrame = QObject::connect(window, &QQuickWindow::frameSwapped, window, [firstFrame, shown = std::move(shown)] {
        // The callback is copied out and the connection dropped before it runs, so later frames
        // never call it again.
        const std::function<void()> report = shown;
        QObject::disconnect(*firstFrame);
        if (report)
            report();
    });
    // Hiding the window schedules its deletion. deleteLater is used because the signal comes from
    // the window itself.
    QObject::connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        if (!visible)
            window->deleteLater();
    });
    window->show();
    window->raise();
    window->requestActivate();
}

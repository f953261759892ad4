/*
 * Starts the Qt application named Wendle, which keeps running with no windows open. It logs the
 * start, loads the QML main window, and exits with 1 when nothing loads.
 */
#include "app/WendleLog.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wendle"));
    QApplication::setQuitOnLastWindowClosed(false);

    WendleLog::log(QStringLiteral("[App] Wendle starting"));

    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Wendle/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}

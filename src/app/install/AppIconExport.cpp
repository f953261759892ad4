// wendle-app-icon <folder> <name> <size>...: writes the app icon into <folder>
// in the layout of the hicolor icon theme (scalable/apps/<name>.svg and, for
// each size n, <n>x<n>/apps/<name>.png),
// drawn by the same code as the window and tray icons, in the look a fresh
// install has.
#include "overlay/AppIconManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QSvgGenerator>
#include <QTextStream>

namespace {

// The SVG's canvas; the drawing scales with it.
constexpr int svgSize = 256;

// The look a fresh install's window and tray icons have.
bool freshInstallIsDark()
{
    return AppIconManager::resolveDark(defaultAppIconStyle, defaultAppearanceMode == AppearanceMode::dark);
}

bool writeSvg(const QString& path)
{
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setTitle(QStringLiteral("Wendle"));
    svg.setSize(QSize(svgSize, svgSize));
    svg.setViewBox(QRect(0, 0, svgSize, svgSize));
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    AppIconManager::paintIcon(painter, svgSize, defaultColorTheme, freshInstallIsDark());
    return painter.end();
}

bool writePng(const QString& path, int size)
{
    return AppIconManager::renderIcon(size, defaultColorTheme, freshInstallIsDark()).save(path, "PNG");
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    QList<int> sizes;
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size <= 0) {
            err << "wendle-app-icon: not a size: " << args[i] << '\n';
            return 2;
        }
        sizes.append(size);
    }
    if (args.size() < 3) {
        err << "usage: wendle-app-icon <folder> <name> <size>...\n";
        return 2;
    }
    const QDir root(args[1]);
    const QString name = args[2];
    const QString scalable = root.filePath(QStringLiteral("scalable/apps"));
    if (!QDir().mkpath(scalable) || !writeSvg(QDir(scalable).filePath(name + QStringLiteral(".svg")))) {
        err << "wendle-app-icon: cannot write the scalable icon in " << scalable << '\n';
        return 1;
    }
    for (const int size : sizes) {
        const QString folder = root.filePath(QStringLiteral("%1x%1/apps").arg(size));
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        if (!QDir().mkpath(folder) || !writePng(path, size)) {
            err << "wendle-app-icon: cannot write " << path << '\n';
            return 1;
        }
    }
    return 0;
}

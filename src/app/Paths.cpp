/*
 * Resolves the user's data and Documents folders through QStandardPaths. The app's folder inside
 * the data folder is created, if missing, on every call that asks for it.
 */
#include "app/Paths.h"

#include <QDir>
#include <QStandardPaths>

namespace Paths {

QString applicationSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString wendleDataDirectory()
{
    const QString dir = QDir(applicationSupportDirectory()).filePath(QStringLiteral("Wendle"));
    QDir().mkpath(dir);
    return dir;
}

QString documentsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

}  // namespace Paths

/*
 * Counts up from "<path>.corrupt" until neither the name nor the name with any suffix exists.
 */
#include "base/SetAsideName.h"

#include <QFileInfo>

QString unusedSetAsideName(const QString& filePath, const QStringList& companionSuffixes)
{
    const QString first = filePath + QStringLiteral(".corrupt");
    const auto taken = [&](const QString& name) {
        if (QFileInfo::exists(name))
            return true;
        for (const QString& suffix : companionSuffixes) {
            if (QFileInfo::exists(name + suffix))
                return true;
        }
        return false;
    };
    QString name = first;
    // With suffix "-journal", if "a.db.corrupt-journal" exists the result is "a.db.corrupt.1".
    for (int n = 1; taken(name); ++n)
        name = first + QLatin1Char('.') + QString::number(n);
    return name;
}

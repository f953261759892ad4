#pragma once

#include <QString>
#include <QStringList>

// The first free name beside `filePath` for keeping a file that could not be
// read: "<name>.corrupt", then "<name>.corrupt.1", "<name>.corrupt.2", ...
// A name is taken while the file or one of its companions (the name with one
// of `companionSuffixes` added, a journal say) exists, so a file set aside
// earlier is never replaced.
QString unusedSetAsideName(const QString& filePath, const QStringList& companionSuffixes = {});

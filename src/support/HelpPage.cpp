/*
 * Picks where help links lead: the build's help URL when one is set, else the first shipped help
 * file that exists on disk. The candidate list puts the help installed beside the executable
 * before the source tree's README.
 */
#include "support/HelpPage.h"

#include "support/SupportEndpoints.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QUrl helpPage(const SupportEndpoints& endpoints, const QStringList& shippedHelp)
{
    if (!endpoints.helpURL.isEmpty())
        return endpoints.helpURL;
    for (const QString& file : shippedHelp) {
        // Only a regular file counts, so a directory or a missing path at a candidate is skipped
        // and the next one is tried.
        if (QFileInfo(file).isFile())
            return QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    }
    return {};
}

QStringList shippedHelpFiles()
{
    // cleanPath resolves the "..", so an executable in /opt/x/bin gives
    // /opt/x/share/doc/wendle/README.md.
    const QDir bin(QCoreApplication::applicationDirPath());
    return {QDir::cleanPath(bin.filePath(QStringLiteral("../share/doc/wendle/README.md"))),
            QStringLiteral(WENDLE_SOURCE_README)};
}

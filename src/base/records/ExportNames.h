#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Names of the folders and files written into the output folder, shared by
// every exporter so that all exports are named alike.
namespace ExportNames {

// Lower-case a-z, 0-9 and single hyphens; cut back to the last hyphen when
// longer than maxLength. May be empty.
QString slugify(const QString& title, int maxLength = 50);

// A folder name of the form slug-yyyy-MM-dd[-n] that nothing inside `parent`
// holds yet. The folder is created while the name is chosen, so two exports
// running at once never receive the same folder. `excluding` is the caller's
// own current folder: it counts as free and is returned as it is.
QString uniqueFolderName(const QString& title, const QDateTime& date, const QString& parent,
                         const std::optional<QString>& excluding = std::nullopt);

// A file name slug.md, slug-2.md, ... that `folder` does not hold yet.
QString uniqueMarkdownFilename(const QString& title, const QString& folder,
                               const std::optional<QString>& excluding = std::nullopt);

// The meeting export folder named by a stored path relative to the output
// folder ("Meetings/<folder>/..."); nothing for any other path, and never a
// name that steps outside the Meetings folder.
std::optional<QString> meetingFolderName(const QString& storedPath);

// "m:ss", or "h:mm:ss" from one hour up.
QString formattedDuration(double seconds);
// "m:ss", or "Xh MMm" from one hour up.
QString formattedDurationCompact(double seconds);

}  // namespace ExportNames

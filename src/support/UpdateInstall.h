#pragma once

#include <QString>

// Where Wendle runs from, and the swap of an unpacked update into its place.
// A self-contained install is a folder holding bin/wendle and the release
// manifest, in a writable parent; any other install (a distribution package)
// is updated by its package manager, never by the app.
namespace UpdateInstall {

inline const QString manifestName = QStringLiteral("release-manifest.json");

// The install folder of `executablePath` (…/bin/wendle) when it is
// self-contained; empty otherwise.
QString selfContainedRoot(const QString& executablePath);

// Replaces `root` by `staged` with two renames; the old tree is kept until
// the new one is in place, then removed. On failure `root` is left as it was.
bool swap(const QString& root, const QString& staged, QString* error);

// Starts the installed bin/wendle once the process `waitForPid` has ended.
bool relaunchAfterExit(const QString& root, qint64 waitForPid);

}  // namespace UpdateInstall

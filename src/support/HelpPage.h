#pragma once

#include <QStringList>
#include <QUrl>

struct SupportEndpoints;

// Where the app's help links ("Watch Tutorials") lead: the help page this
// build names (WENDLE_HELP_URL), else the first of `shippedHelp` that exists,
// as a local file. Empty when there is neither.
QUrl helpPage(const SupportEndpoints& endpoints, const QStringList& shippedHelp);

// The help installed with the app (share/doc/wendle beside the executable's
// bin folder), then the README of the source tree the app was built from.
QStringList shippedHelpFiles();

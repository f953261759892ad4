#pragma once

#include <QProcessEnvironment>
#include <QtGlobal>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace wendle::test {

// Spins the Qt event loop until `condition` holds or `timeout` passes.
// Returns whether the condition held. Tests wait on this, never on sleeps.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The test data folder inside the repository (model vocabularies, speech audio).
QString testdataPath(const QString& relative = {});

// This test process's private folder; HOME and the XDG folders live inside it.
QString scratchDir();

// A loopback port where every connection is refused, for as long as this
// process runs: it stays bound without listening, so neither another process
// nor the local end of an outgoing connection can take it over (a port found
// free and let go can be taken by either, and then answers).
quint16 refusingLoopbackPort();

// Runs a helper program (xdotool, …) to its end and gives its trimmed output.
QString commandOutput(const QString& program, const QStringList& arguments);
// The ids of the mapped windows whose name matches `namePattern` (a regular
// expression, as xdotool takes it), first created first.
QStringList visibleWindows(const QString& namePattern);

// The environment for the real app on the test's X server: a private runtime
// folder of its own and the X11 platform.
QProcessEnvironment appEnvironment();

}  // namespace wendle::test

#pragma once

#include "support/rawhttp/RawHttpClient.h"

#include <QStringList>

#include <chrono>

// The raw client from a test's main thread, where the server under test
// routes: the exchange runs on a worker while the event loop spins.
namespace rawhttp {

// Each piece is written in turn, with `pause` between pieces.
Reply exchange(quint16 port, const QList<QByteArray>& pieces,
               std::chrono::milliseconds pause = std::chrono::milliseconds(0),
               std::chrono::milliseconds timeout = std::chrono::seconds(30));
Reply exchange(quint16 port, const QByteArray& request);
// Writes the request, then ends the sending side (a half-close) and reads
// until the server closes.
Reply exchangeThenEndSending(quint16 port, const QByteArray& request,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30));

// curl with the arguments; its stdout (with -i, the reply head too).
QByteArray curl(const QStringList& arguments, std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace rawhttp

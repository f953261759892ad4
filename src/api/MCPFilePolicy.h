#pragma once

#include "base/FileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Which files the MCP tools may touch on an agent's word. An agent is a
// program acting for someone else's text, so the answer must neither read
// outside the user's own folders nor tell whether a file exists there.
//
// A path is never checked and then used by name: it is opened once, walked
// from the allowed folder by the kernel with no step (link or "..") allowed
// to leave it, and the tool then reads or writes through what was opened. A
// folder swapped for a link in between is caught by the walk itself.
struct MCPFolders {
    QStringList readable;  // transcribe reads regular files below these
    QStringList writable;  // speak writes files below these
};

namespace MCPFilePolicy {

// A regular file opened for reading, or why not.
struct OpenedFile {
    FileDescriptor file;
    QString path;  // where the opened file really lies
    QString refusal;
    bool allowed() const { return refusal.isEmpty(); }
};

// The folder a file is to be written into, opened, or why not.
struct WriteTarget {
    FileDescriptor folder;
    QString name;  // the file's name inside `folder`
    QString path;  // the target as the agent will be told it
    QString refusal;
    bool allowed() const { return refusal.isEmpty(); }
};

// An existing regular file of at most `maxBytes` below one of `roots`,
// reached through no link that leaves them. `argument` as the agent gave it
// ("~/" expands to home; other relative paths are refused).
OpenedFile openForReading(const QString& argument, const QStringList& roots, qint64 maxBytes);
// The folder of `target` below one of `roots`, reached through no link that
// leaves them, with missing folders made on the way. A target that exists
// and is a link or no regular file is refused.
WriteTarget openForWriting(const QString& target, const QStringList& roots);
// Writes `data` as the target's file through its opened folder: into a new
// file beside it that is then renamed over it, so a failure leaves any
// earlier file whole. A file replaced keeps its mode; a new one gets `mode`
// less the umask. Empty on success, else why.
QString write(const WriteTarget& target, const QByteArray& data, unsigned mode = 0666);

// "~" and "~/…" with the home folder; anything else unchanged.
QString expandHome(const QString& path);

}  // namespace MCPFilePolicy

#pragma once

#include <QString>
#include <QStringList>

// Which files the MCP tools may touch on an agent's word. An agent is a
// program acting for someone else's text, so the answer must neither read
// outside the user's own folders nor tell whether a file exists there.
struct MCPFolders {
    QStringList readable;  // transcribe reads regular files below these
    QStringList writable;  // speak writes files below these

    // The user's own list when set (it replaces home and the output folder
    // for reading and adds to the output folder for writing), else home and
    // the output folder to read and the output folder to write.
    static MCPFolders standard(const QString& home, const QString& outputFolder, const QStringList& userList);
};

namespace MCPFilePolicy {

// A path the tool may use (symbolic links resolved), or why not.
struct Decision {
    QString path;
    QString refusal;
    bool allowed() const { return refusal.isEmpty(); }
};

// An existing regular file of at most `maxBytes` below one of `roots`,
// reached through no link that leaves them. `argument` as the agent gave it
// ("~/" expands to home; other relative paths are refused).
Decision checkRead(const QString& argument, const QStringList& roots, qint64 maxBytes);
// A file `target` may become: below one of `roots`, through no link that
// leaves them, not an existing link or non-file. Missing folders on the way
// lie below the root and may be made.
Decision checkWrite(const QString& target, const QStringList& roots);

// "~" and "~/…" with the home folder; anything else unchanged.
QString expandHome(const QString& path);

}  // namespace MCPFilePolicy

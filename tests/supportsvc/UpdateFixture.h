#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <optional>

// A release feed and its archives on 127.0.0.1. Archives honour Range
// ("bytes=N-" answers 206 with the rest); `cutAfter` makes the next archive
// answer announce its full length and close after that many bytes.
class FakeUpdateServer : public QObject {
    Q_OBJECT
public:
    FakeUpdateServer();
    QUrl url(const QString& path) const;

    QByteArray feed;
    QHash<QString, QByteArray> files;  // path -> bytes
    std::optional<qint64> cutAfter;
    bool ignoreRange = false;
    // The Range header of each archive request ("" when none), in order.
    QList<QByteArray> archiveRanges;
    int feedRequests = 0;

private:
    void serve(class QTcpSocket* socket);
    QTcpServer m_server;
    QHash<class QTcpSocket*, QByteArray> m_buffers;
};

// An Ed25519 key pair made for the test.
struct TestSigningKey {
    TestSigningKey();
    ~TestSigningKey();
    QByteArray publicKey() const;  // 32 raw bytes
    QByteArray sign(const QByteArray& data) const;
    void* key = nullptr;
};

// One archive entry: a file (with its mode), a folder, or a symbolic link.
struct ArchiveEntry {
    enum class Kind { file, folder, symlink, hardlink };
    QString path;
    Kind kind = Kind::file;
    QByteArray content;  // file bytes, or the link target
    int mode = 0644;
};
QByteArray makeTarGz(const QList<ArchiveEntry>& entries);

// A self-contained install: <root>/bin/wendle and the release manifest.
QList<ArchiveEntry> releaseEntries(const QString& version);
void writeInstall(const QString& root, const QString& version);
QString installedVersion(const QString& root);

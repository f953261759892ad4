#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// Keeps one running instance per user session. The first process listens on a
// local socket; a later one connects, asks the first to come forward, and is
// told to exit.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` identifies the application; the socket lives in the user's
    // runtime folder (or the temporary folder when there is none).
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance. False when another
    // instance answered; it has been asked to show itself.
    bool claim();

    QString socketPath() const { return m_socketPath; }

signals:
    // Another launch asked this instance to come forward.
    void activationRequested();

private:
    bool askRunningInstance();
    void acceptConnections();

    QString m_socketPath;
    QLocalServer* m_server = nullptr;
};

#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;

// Keeps one running instance per user session. The first process listens on a
// local socket; a later one connects, asks the first to come forward, and is
// told to exit.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` identifies the application; the socket lives in the user's
    // runtime folder (or the temporary folder when there is none).
    // `answerTimeout` bounds how long a later launch waits for the running
    // instance to confirm.
    explicit SingleInstance(QString name, std::chrono::milliseconds answerTimeout = std::chrono::seconds(2),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance. False when another
    // instance answered; it has been asked to show itself, or, with a
    // `command` (a word such as "toggle-dictation"), to run that command.
    bool claim(const QString& command = {});

    QString socketPath() const { return m_socketPath; }

signals:
    // Another launch asked this instance to come forward.
    void activationRequested();
    // Another launch passed a command for this instance.
    void commandReceived(const QString& command);

private:
    enum class Answer { activated, busy, nobodyListens };
    Answer askRunningInstance(const QByteArray& message);
    void acceptConnections();

    QString m_socketPath;
    int m_answerTimeoutMs;
    QLocalServer* m_server = nullptr;
};

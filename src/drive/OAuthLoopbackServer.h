#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

class QTcpSocket;

// The one-shot local endpoint that receives the browser's redirect at the end
// of a Google sign-in. It listens on 127.0.0.1 only, on a random high port.
// Only a request for /oauth2callback decides the sign-in; any other path gets
// 404 and a connection that closes without a request decides nothing. The
// first callback decides, gets the result page, and the listener closes.
class OAuthLoopbackServer : public QObject {
    Q_OBJECT
public:
    // Opens the listener; throws GoogleDriveOAuthError(loopbackServerUnavailable)
    // when none of the candidate ports can be opened.
    explicit OAuthLoopbackServer(QString expectedState, QObject* parent = nullptr);
    ~OAuthLoopbackServer() override;

    const QString& redirectUri() const { return m_redirectUri; }
    quint16 port() const { return m_server.serverPort(); }
    bool isListening() const { return m_server.isListening(); }

    // Arms the time-out; from here the wait counts.
    void startWaiting(std::chrono::milliseconds timeout);
    // Decides the outcome as cancelled (a newer sign-in, a disconnect).
    void cancel();
    // The authorization code, or the outcome's error thrown.
    QCoro::Task<QString> waitForCode();

    // 30 distinct ports drawn from 49152 to 65535.
    static QList<quint16> randomCandidatePorts(int count);
    // Overrides the candidates (tests: make the first one busy).
    static void setCandidatePortsForTesting(std::optional<QList<quint16>> ports);

signals:
    void decided();

private:
    struct Outcome {
        QString code;
        std::exception_ptr error;
    };
    void onNewConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& contentType, const QByteArray& body);
    void complete(Outcome outcome);
    Outcome parseCallback(const QByteArray& target) const;

    QString m_expectedState;
    QTcpServer m_server;
    QTimer m_timeout;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    std::optional<Outcome> m_outcome;
    QString m_redirectUri;
};

// The page the browser shows after the redirect.
QByteArray oauthCallbackPage(bool success, const QString& message);

#pragma once

#include "api/APIServerConfig.h"
#include "api/APITokenStore.h"
#include "api/ui/AgentClient.h"
#include "api/ui/MCPFoldersModel.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class APIServerCoordinator;
class DefaultsStore;
class KeyringUnlock;

// What the API settings page reaches: the store, the coordinator (absent
// where no server runs, as in view tests) and the token, the clipboard and
// the browser.
struct APIPageServices {
    DefaultsStore* store = nullptr;
    APIServerCoordinator* coordinator = nullptr;
    // The stored token once known (made and stored when none exists);
    // empty when the keyring did not answer.
    std::function<QFuture<QString>()> token;
    std::function<QString()> regenerateToken;
    std::function<void(const QString&)> copy;     // default: the clipboard
    std::function<void(const QUrl&)> openURL;     // default: the desktop's browser
    // How far the keyring keeps the current token (APIBearerToken::keeping).
    std::function<QFuture<APITokenKeeping>()> tokenKeeping;
    // Stores the current token in the keyring, which may prompt.
    std::function<void()> keepToken;
    // Whether the keyring is locked, and its unlock prompt on request; none
    // where there is no keyring to unlock.
    KeyringUnlock* keyring = nullptr;
};

// The local API page: the three settings, the status of the server, the
// token, the agent snippets and the explorer's address. Built each time the
// page is shown. Main thread.
class APISettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY configChanged)
    Q_PROPERTY(bool bindLAN READ bindLAN WRITE setBindLAN NOTIFY configChanged)
    Q_PROPERTY(QString portText READ portText WRITE setPortText NOTIFY portTextChanged)
    Q_PROPERTY(bool portTextValid READ portTextValid NOTIFY portTextChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY statusChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)
    Q_PROPERTY(bool portInUse READ portInUse NOTIFY statusChanged)
    Q_PROPERTY(QString token READ token NOTIFY tokenChanged)
    Q_PROPERTY(bool tokenKnown READ tokenKnown NOTIFY tokenChanged)
    Q_PROPERTY(QString tokenNotice READ tokenNotice NOTIFY tokenNoticeChanged)
    Q_PROPERTY(bool tokenKeepOffered READ tokenKeepOffered NOTIFY tokenNoticeChanged)
    Q_PROPERTY(QString tokenPlaceholder READ tokenPlaceholder NOTIFY tokenNoticeChanged)
    Q_PROPERTY(bool unlockOffered READ unlockOffered NOTIFY tokenNoticeChanged)
    Q_PROPERTY(QString baseURL READ baseURL NOTIFY configChanged)
    Q_PROPERTY(QUrl explorerURL READ explorerURL NOTIFY explorerKeyChanged)
    Q_PROPERTY(QString explorerKey READ explorerKey NOTIFY explorerKeyChanged)
    Q_PROPERTY(bool darkAppearance READ darkAppearance WRITE setDarkAppearance NOTIFY explorerKeyChanged)
    Q_PROPERTY(QStringList agentLabels READ agentLabels CONSTANT)
    Q_PROPERTY(int agentIndex READ agentIndex WRITE setAgentIndex NOTIFY snippetChanged)
    Q_PROPERTY(QString agentInstruction READ agentInstruction NOTIFY snippetChanged)
    Q_PROPERTY(QString connectSnippet READ connectSnippet NOTIFY snippetChanged)
    Q_PROPERTY(QStringList examples READ examples CONSTANT)
    Q_PROPERTY(MCPFoldersModel* mcpFolders READ mcpFolders CONSTANT)
public:
    explicit APISettingsModel(APIPageServices services, QObject* parent = nullptr);

    bool enabled() const { return m_config.enabled; }
    void setEnabled(bool enabled);
    bool bindLAN() const { return m_config.bindLAN; }
    void setBindLAN(bool bindLAN);
    QString portText() const { return m_portText; }
    void setPortText(const QString& text);
    bool portTextValid() const { return parsePort(m_portText).has_value(); }
    bool isRunning() const;
    QString statusMessage() const;
    // Another program holds the port: the address, the snippets and the
    // explorer would reach it instead of this app, so none is offered.
    bool portInUse() const;
    // Empty until the token is known: the keyring is read off this thread.
    QString token() const { return m_token; }
    bool tokenKnown() const { return !m_token.isEmpty(); }
    // Empty while the keyring keeps the token; else that it did not answer,
    // that the token lasts for this session, that the keyring is asking for a
    // password to keep it, or that it did not keep it (which then changes at
    // the next launch).
    QString tokenNotice() const { return m_tokenNotice; }
    // Whether the page offers to keep the token in the keyring: it lasts for
    // this session, or the keyring did not take it.
    bool tokenKeepOffered() const { return m_tokenKeepOffered; }
    // What the token row shows while the token is not known: that the
    // keyring is being read, is locked, or did not answer.
    QString tokenPlaceholder() const;
    // Whether the page offers to unlock the keyring: it keeps the token
    // locked and shows no unlock prompt now.
    bool unlockOffered() const;
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_config.port); }
    QUrl docsURL() const { return QUrl(baseURL() + QStringLiteral("/docs")); }
    // The page in the app's own view gets the token in the fragment, which
    // stays in the view and never reaches the server; the page itself is
    // served to anyone without it.
    // Nothing until the token is known, so the explorer loads once, with it.
    QUrl explorerURL() const
    {
        if (!tokenKnown() || portInUse())
            return {};
        QUrl url = docsURL();
        url.setFragment(QStringLiteral("token=") + m_token + QStringLiteral("&appearance=") + appearanceName());
        return url;
    }
    // Changes exactly when the explorer must load again: its address, the
    // token or the appearance.
    QString explorerKey() const
    {
        return portInUse() ? QString() : docsURL().toString() + u'#' + m_token + u'&' + appearanceName();
    }
    // The appearance the explorer shows, the app's own (the view keeps it in step).
    bool darkAppearance() const { return m_darkAppearance; }
    void setDarkAppearance(bool dark);
    QStringList agentLabels() const;
    int agentIndex() const { return int(m_agent); }
    void setAgentIndex(int index);
    // The selected agent's instruction; while another program holds the
    // port, that no snippet is shown and where to choose another port.
    QString agentInstruction() const;
    QString connectSnippet() const;
    QStringList examples() const;
    const APIServerConfig& config() const { return m_config; }
    MCPFoldersModel* mcpFolders() { return &m_mcpFolders; }

    // A decimal port from 1024 to 65535: an optional sign, then digits only.
    static std::optional<quint16> parsePort(const QString& text);

    // The page came on screen: a token the keyring did not answer for is read again.
    Q_INVOKABLE void pageShown();
    // Return in the port field: a valid port is stored and applied, anything
    // else puts the current port back.
    Q_INVOKABLE void commitPort();
    Q_INVOKABLE void regenerateToken();
    Q_INVOKABLE void keepToken();
    // The user asks the keyring to show its unlock prompt; once it is
    // unlocked, the token is read again.
    Q_INVOKABLE void unlockKeyring();
    Q_INVOKABLE void copy(const QString& text);
    Q_INVOKABLE void openInBrowser();

signals:
    void configChanged();
    void portTextChanged();
    void statusChanged();
    void tokenChanged();
    void tokenNoticeChanged();
    void explorerKeyChanged();
    void snippetChanged();

private:
    void persistAndRestart();
    void showToken(const QString& token);
    // Reads the token, unless it is known or being read.
    void readToken();
    void tokenRead(const QString& token);
    // Says why the token could not be read, as the keyring stands now.
    void showTokenUnread();
    bool keyringLocked() const;
    // Asks whether the keyring keeps the token shown now.
    void checkTokenKept();
    void showKeeping(const APITokenKeeping& keeping);
    void setTokenNotice(const QString& notice, bool keepOffered = false);
    QString appearanceName() const { return m_darkAppearance ? QStringLiteral("dark") : QStringLiteral("light"); }

    APIPageServices m_services;
    QPointer<APIServerCoordinator> m_coordinator;
    APIServerConfig m_config;
    QString m_portText;
    QString m_token;
    QString m_tokenNotice;
    bool m_tokenKeepOffered = false;
    bool m_readingToken = false;
    // The last read ended without the token: the keyring did not answer.
    bool m_tokenUnread = false;
    bool m_darkAppearance = true;
    // Counts the tokens shown: only the current one's store is noticed.
    quint64 m_tokenGeneration = 0;
    AgentClient m_agent = AgentClient::claudeCode;
    MCPFoldersModel m_mcpFolders;
};

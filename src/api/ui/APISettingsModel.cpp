/*
 * Backs the API settings page. It holds the server config loaded from the store, the port text
 * being edited, the API token read from the keyring, a notice about that token, and the agent
 * whose connection snippet is shown. Changes to enabled, LAN binding or port are saved and then
 * applied to the coordinator. The token is read asynchronously, and an empty answer marks it
 * unread with a notice saying why. m_tokenGeneration is bumped on each new token or keep request,
 * so a late keyring answer about an older token is ignored.
 */
#include "api/ui/APISettingsModel.h"

#include "api/APIServerCoordinator.h"
#include "api/HTTPTextRules.h"
#include "app/DefaultsStore.h"
#include "app/KeyringUnlock.h"
#include "base/WhenFinished.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

APISettingsModel::APISettingsModel(APIPageServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_coordinator(m_services.coordinator)
    , m_config(APIServerConfig::load(*m_services.store))
    , m_portText(QString::number(m_config.port))
    , m_mcpFolders(*m_services.store)
{
    // Coordinator changes are relayed as this model's own signals. A change in whether the port is
    // in use also refreshes the explorer key and the snippet.
    if (m_coordinator) {
        connect(m_coordinator, &APIServerCoordinator::isRunningChanged, this, &APISettingsModel::statusChanged);
        connect(m_coordinator, &APIServerCoordinator::statusMessageChanged, this, &APISettingsModel::statusChanged);
        connect(m_coordinator, &APIServerCoordinator::portInUseChanged, this, &APISettingsModel::statusChanged);
        connect(m_coordinator, &APIServerCoordinator::portInUseChanged, this, &APISettingsModel::explorerKeyChanged);
        connect(m_coordinator, &APIServerCoordinator::portInUseChanged, this, &APISettingsModel::snippetChanged);
    }
    // Config and token changes both refresh the explorer key and the snippet.
    connect(this, &APISettingsModel::configChanged, this, &APISettingsModel::explorerKeyChanged);
    connect(this, &APISettingsModel::tokenChanged, this, &APISettingsModel::explorerKeyChanged);
    connect(this, &APISettingsModel::configChanged, this, &APISettingsModel::snippetChanged);
    connect(this, &APISettingsModel::tokenChanged, this, &APISettingsModel::snippetChanged);
    if (m_services.keyring) {
        // While the token is unread, a keyring state change rewrites the notice, for example from
        // prompting to locked.
        connect(m_services.keyring, &KeyringUnlock::stateChanged, this, [this] {
            if (m_tokenUnread)
                showTokenUnread();
        });
        // Unlocked, by its prompt or otherwise: the token can be read now.
        connect(m_services.keyring, &KeyringUnlock::unlocked, this, &APISettingsModel::readToken);
    }
    // Read once here; an unlock and pageShown ask again.
    readToken();
}

void APISettingsModel::readToken()
{
    // Returns at once when there is no token source, when the token is already known, or while a
    // read is pending, so repeated calls start at most one read.
    if (!m_services.token || tokenKnown() || m_readingToken)
        return;
    QFuture<QString> token = m_services.token();
    // An answer already at hand is used immediately, without setting the pending flag.
    if (token.isFinished()) {
        tokenRead(token.result());
        return;
    }
    m_readingToken = true;
    // Dropped with this model when the page goes before the keyring answers.
    whenFinished(token, this, [this](const QString& read) {
        m_readingToken = false;
        // Checked again because the token may have become known while this read was pending.
        if (!tokenKnown())
            tokenRead(read);
    });
}

void APISettingsModel::tokenRead(const QString& token)
{
    // An empty answer means the keyring gave nothing, so the token stays unread.
    m_tokenUnread = token.isEmpty();
    if (m_tokenUnread) {
        showTokenUnread();
        return;
    }
    showToken(token);
}

bool APISettingsModel::keyringLocked() const
{
    return m_services.keyring && m_services.keyring->isLocked();
}

void APISettingsModel::showTokenUnread()
{
    // Picks one of three notices: the keyring is not locked (or there is none) but gave no answer;
    // it is locked with its prompt open; or it is locked with no prompt.
    if (!keyringLocked()) {
        setTokenNotice(QStringLiteral("The keyring did not answer, so the API token could not be read, and requests "
                                      "that carry a token are answered 503 for now. Wendle asks it again at the next "
                                      "request or when this page opens."));
        return;
    }
    if (m_services.keyring->state() == KeyringUnlock::State::prompting) {
        setTokenNotice(QStringLiteral("The keyring is locked and is asking for its password in a window of its own. "
                                      "Answer it there to use the API; until then, requests that carry a token are "
                                      "answered 503."));
        return;
    }
    setTokenNotice(QStringLiteral("The keyring is locked, so Wendle cannot read the API token, and requests that carry "
                                  "a token are answered 503 until it is unlocked."));
}

QString APISettingsModel::tokenPlaceholder() const
{
    // Shows the reading text in every state except unread. Once unread, it chooses between
    // "locked" and "did not answer".
    if (!m_tokenUnread)
        return QStringLiteral("Reading the keyring\u2026");
    return keyringLocked() ? QStringLiteral("Keyring locked") : QStringLiteral("Not read: the keyring did not answer");
}

bool APISettingsModel::unlockOffered() const
{
    // Not offered while the keyring is already prompting, so this page never requests a second
    // prompt.
    return m_tokenUnread && keyringLocked() && m_services.keyring->state() != KeyringUnlock::State::prompting;
}

void APISettingsModel::unlockKeyring()
{
    if (m_services.keyring && unlockOffered())
        m_services.keyring->request();
}

void APISettingsModel::checkTokenKept()
{
    // Captured so that an answer arriving after a newer token or keep request is ignored.
    const quint64 generation = m_tokenGeneration;
    // Without a keeping source there is nothing to report, so the notice is cleared.
    if (!m_services.tokenKeeping) {
        setTokenNotice(QString());
        return;
    }
    const QFuture<APITokenKeeping> keeping = m_services.tokenKeeping();
    if (keeping.isFinished()) {
        showKeeping(keeping.result());
        return;
    }
    // A store still under way waits on the keyring's prompt (a quick one ends
    // before this page shows it); it may wait for minutes, and whatever the
    // keyring then answers replaces this.
    setTokenNotice(QStringLiteral("Waiting for the keyring: it is asking for a password in a window of its own. "
                                  "Answer it there to keep this token; the token works meanwhile."));
    whenFinished(keeping, this, [this, generation](const APITokenKeeping& kept) {
        if (generation == m_tokenGeneration)
            showKeeping(kept);
    });
}

void APISettingsModel::showKeeping(const APITokenKeeping& keeping)
{
    switch (keeping.state) {
    // Only a kept token clears the notice; the other two states also offer to keep the token.
    case APITokenKeeping::State::kept: setTokenNotice(QString()); return;
    case APITokenKeeping::State::sessionOnly:
        setTokenNotice(QStringLiteral("This token lasts until Wendle quits: the next launch makes a new one, and "
                                      "agents set up with it will need that. Keep it in the keyring to use it "
                                      "across launches (the keyring may ask for a password)."),
                       true);
        return;
    case APITokenKeeping::State::notKept:
        setTokenNotice(QStringLiteral("Not saved: %1. This token works only until Wendle quits; the token will "
                                      "change at the next launch, and agents set up with it will need the new one.")
                           .arg(keeping.failure),
                       true);
        return;
    }
}

void APISettingsModel::setTokenNotice(const QString& notice, bool keepOffered)
{
    // Emits only when the text or the offer actually changes.
    if (notice == m_tokenNotice && keepOffered == m_tokenKeepOffered)
        return;
    m_tokenNotice = notice;
    m_tokenKeepOffered = keepOffered;
    emit tokenNoticeChanged();
}

void APISettingsModel::keepToken()
{
    if (!m_services.keepToken || !tokenKnown())
        return;
    m_services.keepToken();
    // The bump makes any pending answer about an earlier request stale.
    ++m_tokenGeneration;
    checkTokenKept();
}

std::optional<quint16> APISettingsModel::parsePort(const QString& text)
{
    // Text such as "8080" gives 8080 when isValidPort accepts it. Text that is not a number, or a
    // port outside the valid range, gives nothing.
    const auto value = HTTPTextRules::signedDecimal(text);
    if (!value || !APIServerConfig::isValidPort(*value))
        return std::nullopt;
    return quint16(*value);
}

void APISettingsModel::setEnabled(bool enabled)
{
    if (m_config.enabled == enabled)
        return;
    // The value is set and announced before persistAndRestart, so the coordinator applies the new
    // value.
    m_config.enabled = enabled;
    emit configChanged();
    persistAndRestart();
}

void APISettingsModel::setBindLAN(bool bindLAN)
{
    if (m_config.bindLAN == bindLAN)
        return;
    m_config.bindLAN = bindLAN;
    emit configChanged();
    persistAndRestart();
}

void APISettingsModel::setPortText(const QString& text)
{
    if (m_portText == text)
        return;
    // Only the field's text changes here; the config follows only when commitPort accepts it.
    m_portText = text;
    emit portTextChanged();
}

bool APISettingsModel::isRunning() const
{
    return m_coordinator && m_coordinator->isRunning();
}

QString APISettingsModel::statusMessage() const
{
    return m_coordinator ? m_coordinator->statusMessage() : QStringLiteral("Stopped");
}

QStringList APISettingsModel::agentLabels() const
{
    QStringList labels;
    // Listed in AgentClients::all() order, the same order setAgentIndex uses.
    for (const AgentClient client : AgentClients::all())
        labels << AgentClients::label(client);
    return labels;
}

void APISettingsModel::setAgentIndex(int index)
{
    const QList<AgentClient> clients = AgentClients::all();
    // An index out of range, or one naming the current agent, changes nothing.
    if (index < 0 || index >= clients.size() || clients[index] == m_agent)
        return;
    m_agent = clients[index];
    emit snippetChanged();
}

bool APISettingsModel::portInUse() const
{
    return m_coordinator && m_coordinator->portInUse();
}

QString APISettingsModel::agentInstruction() const
{
    if (portInUse()) {
        return QStringLiteral("Another program holds port %1, so no snippet is shown: it would connect your agent to "
                              "that program. Choose another port in the Port field above and press Return.")
            .arg(m_config.port);
    }
    return AgentClients::instruction(m_agent);
}

QString APISettingsModel::connectSnippet() const
{
    // Empty until the token is known, and while another program holds the port.
    if (!tokenKnown() || portInUse())
        return {};
    return AgentClients::snippet(m_agent, baseURL() + QStringLiteral("/mcp"), m_token);
}

QStringList APISettingsModel::examples() const
{
    return {QStringLiteral("Read README.md aloud"), QStringLiteral("Summarize this PDF and read me the summary"),
            QStringLiteral("Transcribe voice-memo.m4a and save the text next to it"),
            QStringLiteral("Read this PR description out loud while I look at the diff")};
}

void APISettingsModel::pageShown()
{
    readToken();
    // Opening the page retries an unread token and applies the config again.
    if (m_coordinator)
        m_coordinator->applyConfig();
}

void APISettingsModel::commitPort()
{
    if (const auto port = parsePort(m_portText)) {
        // A valid port is saved and applied even when it is unchanged, but configChanged fires
        // only when it changed. The field is rewritten as the parsed number's decimal text.
        const bool changed = m_config.port != *port;
        m_config.port = *port;
        if (changed)
            emit configChanged();
        setPortText(QString::number(*port));
        persistAndRestart();
        return;
    }
    // An invalid entry puts the current port back into the field.
    setPortText(QString::number(m_config.port));
}

void APISettingsModel::regenerateToken()
{
    // Before the stored token is known there is nothing to replace yet.
    if (!m_services.regenerateToken || !tokenKnown())
        return;
    // showToken bumps the generation and checks again whether the new token is kept.
    showToken(m_services.regenerateToken());
}

void APISettingsModel::showToken(const QString& token)
{
    m_tokenUnread = false;
    m_token = token;
    // Makes any pending keeping answer about the previous token stale.
    ++m_tokenGeneration;
    emit tokenChanged();
    checkTokenKept();
}

void APISettingsModel::copy(const QString& text)
{
    // An injected copy function, when present, is used instead of the system clipboard.
    if (m_services.copy) {
        m_services.copy(text);
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void APISettingsModel::setDarkAppearance(bool dark)
{
    if (dark == m_darkAppearance)
        return;
    m_darkAppearance = dark;
    emit explorerKeyChanged();
}

void APISettingsModel::openInBrowser()
{
    // A browser asks for the token itself.
    const QUrl url = docsURL();
    // Nothing opens while the URL is invalid or another program holds the port.
    if (!url.isValid() || portInUse())
        return;
    if (m_services.openURL)
        m_services.openURL(url);
    else
        QDesktopServices::openUrl(url);
}

void APISettingsModel::persistAndRestart()
{
    // The config is always saved; it is applied only when a coordinator exists.
    m_config.save(*m_services.store);
    if (m_coordinator)
        m_coordinator->applyConfig();
}

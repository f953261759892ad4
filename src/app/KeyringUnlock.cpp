/*
 * Drives the Secret Service unlock prompt over the session D-Bus on behalf of the keychain's
 * reads. beforeReading runs on the keychain's thread, searches for the item's attributes and sorts
 * the item into readable, locked or unanswered. It reports locked or readable findings to the
 * shared instance, which records the locked collections under m_lock, moves the atomic state and
 * queues stateChanged, unlocked or showPrompt onto the object's thread. showPrompt calls Unlock
 * asynchronously, and a returned prompt path is watched for Completed, whose outcome sets the
 * state to answering or cancelled.
 */
#include "app/KeyringUnlock.h"

#include "base/WendleLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QMutexLocker>

#include <optional>

namespace {

const QString secretsName = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");

// The collections that hold the items: an item's path is its collection's
// path and one more element.
QList<QDBusObjectPath> collectionsOf(const QList<QDBusObjectPath>& items)
{
    // Example: item "/org/freedesktop/secrets/collection/login/7" gives collection
    // "/org/freedesktop/secrets/collection/login"; each collection appears once however many of
    // its items are locked.
    QList<QDBusObjectPath> collections;
    for (const QDBusObjectPath& item : items) {
        const QString path = item.path();
        const QDBusObjectPath collection(path.left(path.lastIndexOf(u'/')));
        // A path with no slash (-1) or only a leading one (0) names no collection and is skipped.
        if (path.lastIndexOf(u'/') > 0 && !collections.contains(collection))
            collections.append(collection);
    }
    return collections;
}

std::optional<QDBusObjectPath> defaultCollection(int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(secretsName, servicePath, serviceInterface,
                                                       QStringLiteral("ReadAlias"));
    call << QStringLiteral("default");
    // Blocks for at most timeoutMs; an error reply, no service, or the path "/" (alias not set)
    // all give nullopt.
    const QDBusReply<QDBusObjectPath> alias = QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs);
    if (!alias.isValid() || alias.value().path() == QLatin1String("/"))
        return std::nullopt;
    return alias.value();
}

bool collectionLocked(const QDBusObjectPath& collection, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(secretsName, collection.path(),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    // An error reply, such as an unknown collection, counts as not locked.
    const QDBusReply<QDBusVariant> locked = QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs);
    return locked.isValid() && locked.value().variant().toBool();
}

bool noAnswer(const QDBusMessage& reply)
{
    // Only a missing reply counts as unanswered; a service that answers with any other error is
    // left for the read to report.
    const QDBusError::ErrorType error = QDBusError(reply).type();
    return error == QDBusError::NoReply || error == QDBusError::Timeout || error == QDBusError::TimedOut;
}

}  // namespace

KeyringUnlock& KeyringUnlock::shared()
{
    // Never destroyed: the keychain may still ask it while the process ends.
    static KeyringUnlock* unlock = [] {
        // Moved to the application's thread so that the queued calls and signals run there; with
        // no application object yet it stays on the calling thread.
        auto* made = new KeyringUnlock;
        if (QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *unlock;
}

KeyringUnlock::KeyringUnlock() = default;

KeyringUnlock::Read KeyringUnlock::beforeReading(const QString& service, const QString& account, int timeoutMs)
{
    // Registered once, through the static's initialisation, so the attribute map can be sent as a
    // D-Bus string dictionary.
    static const bool registered = [] {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        return true;
    }();
    Q_UNUSED(registered);
    QDBusMessage call = QDBusMessage::createMethodCall(secretsName, servicePath, serviceInterface,
                                                       QStringLiteral("SearchItems"));
    // The attributes the keychain's items are stored under.
    call << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("server"), service},
                                                       {QStringLiteral("user"), account}});
    // SearchItems answers with two lists: the paths of unlocked items, then those of locked ones.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs);
    if (noAnswer(reply))
        return Read::unanswered;
    // No Secret Service, or one that cannot search: the read itself says so.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return Read::canRead;
    const auto unlockedItems = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    const auto lockedItems = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    KeyringUnlock& unlock = shared();
    // An item found in both lists counts as readable; only an item found solely in locked
    // collections is locked.
    if (unlockedItems.isEmpty() && !lockedItems.isEmpty()) {
        unlock.foundLocked(lockedItems);
        return Read::locked;
    }
    // Found nowhere: a locked default collection may be hiding it, so its Locked property decides;
    // the empty list makes showPrompt fall back to the default collection.
    if (unlockedItems.isEmpty()) {
        const std::optional<QDBusObjectPath> collection = defaultCollection(timeoutMs);
        if (collection && collectionLocked(*collection, timeoutMs)) {
            unlock.foundLocked({});
            return Read::locked;
        }
    }
    unlock.foundAnswering();
    return Read::canRead;
}

void KeyringUnlock::setState(State state)
{
    // exchange returns the previous state, so setting the same state twice queues no second
    // stateChanged.
    if (m_state.exchange(state) == state)
        return;
    QMetaObject::invokeMethod(this, &KeyringUnlock::stateChanged, Qt::QueuedConnection);
}

void KeyringUnlock::foundLocked(const QList<QDBusObjectPath>& lockedItems)
{
    {
        QMutexLocker locker(&m_lock);
        // Replaced under the lock because showPrompt copies it on the application thread.
        m_lockedCollections = collectionsOf(lockedItems);
    }
    State answering = State::answering;
    // Only answering moves to locked: a prompting or cancelled state stays as it is, so a later
    // read neither logs again nor hides a cancel.
    if (m_state.compare_exchange_strong(answering, State::locked)) {
        WendleLog::log(QStringLiteral("Keychain: the keyring is locked; what it holds is read once it is unlocked"));
        QMetaObject::invokeMethod(this, &KeyringUnlock::stateChanged, Qt::QueuedConnection);
    }
    // The exchange turns true once per launch, so only the first locked finding queues a prompt.
    if (!m_unaskedPromptShown.exchange(true))
        QMetaObject::invokeMethod(this, &KeyringUnlock::showPrompt, Qt::QueuedConnection);
}

void KeyringUnlock::foundAnswering()
{
    // Nothing was found locked, so no unlocked signal asks readers to read again.
    if (state() == State::answering)
        return;
    setState(State::answering);
    QMetaObject::invokeMethod(this, &KeyringUnlock::unlocked, Qt::QueuedConnection);
}

void KeyringUnlock::request()
{
    // The user asked: no unasked prompt of a read comes after this one.
    m_unaskedPromptShown = true;
    QMetaObject::invokeMethod(this, &KeyringUnlock::showPrompt, Qt::QueuedConnection);
}

void KeyringUnlock::showPrompt()
{
    // A prompt already on screen is not asked for twice.
    if (state() == State::prompting)
        return;
    QList<QDBusObjectPath> collections;
    {
        QMutexLocker locker(&m_lock);
        collections = m_lockedCollections;
    }
    // With no locked collection known and no default collection, Unlock is sent an empty list.
    if (collections.isEmpty()) {
        // Asked of the keyring on this thread, briefly: the user pressed a button.
        if (const std::optional<QDBusObjectPath> collection = defaultCollection(2000))
            collections.append(*collection);
    }
    setState(State::prompting);
    QDBusMessage call = QDBusMessage::createMethodCall(secretsName, servicePath, serviceInterface, QStringLiteral("Unlock"));
    // Unlock answers with the collections it unlocked and a prompt path; "/" means no prompt was
    // needed.
    call << QVariant::fromValue(collections);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QList<QDBusObjectPath>, QDBusObjectPath> reply = *finished;
        if (reply.isError()) {
            WendleLog::log(QStringLiteral("Keychain: the keyring refused to unlock: %1").arg(reply.error().message()));
            setState(State::locked);
            return;
        }
        const QString prompt = reply.argumentAt<1>().path();
        if (prompt == QLatin1String("/")) {
            // Unlocked without asking anyone (nothing was locked any more).
            setState(State::answering);
            emit unlocked();
            return;
        }
        promptShown(prompt);
    });
}

void KeyringUnlock::promptShown(const QString& promptPath)
{
    // Drops the previous prompt's Completed connection so only one prompt is watched at a time.
    stopWatchingPrompt();
    m_promptPath = promptPath;
    // Connected before Prompt is called, so a Completed sent as soon as the prompt ends is already
    // heard.
    QDBusConnection::sessionBus().connect(secretsName, promptPath, promptInterface, QStringLiteral("Completed"), this,
                                          SLOT(promptCompleted(bool, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(secretsName, promptPath, promptInterface, QStringLiteral("Prompt"));
    // No window of ours to attach it to: the keyring shows it on its own.
    call << QString();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, promptPath](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // An error from a prompt that has since been replaced is ignored.
        if (finished->isError() && m_promptPath == promptPath) {
            WendleLog::log(QStringLiteral("Keychain: the keyring's unlock prompt did not show: %1")
                               .arg(finished->error().message()));
            stopWatchingPrompt();
            setState(State::locked);
        }
    });
    WendleLog::log(QStringLiteral("Keychain: the keyring shows its unlock prompt"));
}

void KeyringUnlock::promptCompleted(bool dismissed, const QDBusVariant&)
{
    stopWatchingPrompt();
    WendleLog::log(dismissed ? QStringLiteral("Keychain: the keyring's unlock prompt was cancelled; it shows again "
                                              "when the user asks")
                             : QStringLiteral("Keychain: the keyring was unlocked"));
    // m_unaskedPromptShown stays true, so after a cancel only request() shows the prompt again.
    if (dismissed) {
        setState(State::cancelled);
        return;
    }
    setState(State::answering);
    emit unlocked();
}

void KeyringUnlock::stopWatchingPrompt()
{
    // An empty path means no Completed connection exists to undo.
    if (m_promptPath.isEmpty())
        return;
    QDBusConnection::sessionBus().disconnect(secretsName, m_promptPath, promptInterface, QStringLiteral("Completed"),
                                             this, SLOT(promptCompleted(bool, QDBusVariant)));
    m_promptPath.clear();
}

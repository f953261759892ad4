/*
 * Uses the XDG desktop portal's GlobalShortcuts interface over the session bus. bind closes any
 * earlier session and calls CreateSession; once a session handle comes back, it sends
 * BindShortcuts with the stored shortcuts, and that answer sets bound_ and the trigger map. The
 * constructor subscribes once to the Activated, Deactivated and ShortcutsChanged signals and
 * filters each against session_, so signals of an old or foreign session are dropped. change and
 * refresh rely on the session_ left by a finished bind and on version_, which an asynchronous
 * property read fills in after construction.
 */
#include "platform/wayland/GlobalShortcutsPortal.h"

#include "platform/wayland/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace {

// One entry of the a(sa{sv}) lists the interface sends both ways.
struct PortalShortcutEntry {
    QString id;
    QVariantMap properties;
};

// Writes one entry as an (sa{sv}) structure, id first and then the property map. The reader below
// must read the fields in the same order.
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcutEntry& entry)
{
    out.beginStructure();
    out << entry.id << entry.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcutEntry& entry)
{
    in.beginStructure();
    in >> entry.id >> entry.properties;
    in.endStructure();
    return in;
}

}  // namespace

// Declared at global scope so that QVariant and the D-Bus type registration can hold this type and
// lists of it.
Q_DECLARE_METATYPE(PortalShortcutEntry)

namespace wayland {
namespace {

const QString globalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The static local's initializer runs once (thread-safe since C++11), so every later constructor
// skips the registration.
void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<PortalShortcutEntry>();
        qDBusRegisterMetaType<QList<PortalShortcutEntry>>();
        return true;
    }();
    (void)done;
}

}  // namespace

GlobalShortcutsPortal::GlobalShortcutsPortal(QObject* parent) : QObject(parent)
{
    registerTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(portal::service, portal::path, globalShortcuts, QStringLiteral("Activated"), this,
                SLOT(onActivated(QDBusMessage)));
    bus.connect(portal::service, portal::path, globalShortcuts, QStringLiteral("Deactivated"), this,
                SLOT(onDeactivated(QDBusMessage)));
    bus.connect(portal::service, portal::path, globalShortcuts, QStringLiteral("ShortcutsChanged"), this,
                SLOT(onShortcutsChanged(QDBusMessage)));
    // version_ stays 0 until this reply arrives, so a change before then takes the new-bind path.
    readVersion();
}

GlobalShortcutsPortal::~GlobalShortcutsPortal()
{
    portal::closeSession(session_);
}

bool GlobalShortcutsPortal::offered() { return portal::interfaceVersion(globalShortcuts) > 0; }

void GlobalShortcutsPortal::readVersion()
{
    // Asked without blocking: the settings card needs it only once the user
    // asks to change a binding, long after start.
    QDBusMessage get = QDBusMessage::createMethodCall(portal::service, portal::path,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << globalShortcuts << QStringLiteral("version");
    // Parented to this, so an unanswered call is dropped along with the object.
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            version_ = reply.arguments().first().value<QDBusVariant>().variant().toUInt();
    });
}

void GlobalShortcutsPortal::bind(const QList<Shortcut>& shortcuts)
{
    // Stored first, so that bindInSession and later re-binds from change send the same list.
    shortcuts_ = shortcuts;
    // A session takes one bind only: another bind needs a new session, and
    // the old one's bindings go with it.
    portal::closeSession(session_);
    session_ = {};
    binding_ = true;
    portal::request(globalShortcuts, QStringLiteral("CreateSession"), {},
                    {{QStringLiteral("session_handle_token"), portal::newToken()}}, this,
                    [this](const portal::Answer& answer) {
                        // A failed or handle-less answer resets all state and clears the triggers,
                        // which emits triggersChanged only if some triggers were known.
                        session_ = portal::sessionHandle(answer);
                        if (!answer.ok() || session_.path().isEmpty()) {
                            session_ = {};
                            binding_ = false;
                            bound_ = false;
                            setTriggers({});
                            emit bindFinished(false, answer.error);
                            return;
                        }
                        bindInSession();
                    });
}

void GlobalShortcutsPortal::bindInSession()
{
    QList<PortalShortcutEntry> entries;
    for (const Shortcut& shortcut : std::as_const(shortcuts_)) {
        QVariantMap properties{{QStringLiteral("description"), shortcut.description}};
        if (!shortcut.preferredTrigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), shortcut.preferredTrigger);
        entries.append({shortcut.id, properties});
    }
    // Arguments are the session, the entries and an empty parent window. The five-minute timeout
    // leaves the user time to work through the desktop's dialog.
    portal::request(globalShortcuts, QStringLiteral("BindShortcuts"),
                    {QVariant::fromValue(session_), QVariant::fromValue(entries), QString()}, {}, this,
                    [this](const portal::Answer& answer) {
                        binding_ = false;
                        bound_ = answer.ok();
                        if (bound_)
                            takeTriggers(answer.results.value(QStringLiteral("shortcuts")));
                        else
                            setTriggers({});
                        emit bindFinished(bound_, answer.error);
                    },
                    std::chrono::minutes(5));
}

void GlobalShortcutsPortal::change()
{
    if (binding_)
        return;  // the desktop's dialog of that bind is still open
    // Without a session (no bind yet, or the last one failed) or below version 2, there is no
    // ConfigureShortcuts, so the same shortcuts are bound again in a new session.
    if (session_.path().isEmpty() || version_ < 2) {
        bind(shortcuts_);
        return;
    }
    QDBusMessage configure = QDBusMessage::createMethodCall(portal::service, portal::path, globalShortcuts,
                                                            QStringLiteral("ConfigureShortcuts"));
    // Session handle, empty parent window, empty options.
    configure << QVariant::fromValue(session_) << QString() << QVariantMap();
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(configure), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        // A portal that names version 2 but lacks the call still gets its
        // dialog through a new bind.
        if (watcher->isError())
            bind(shortcuts_);
    });
}

void GlobalShortcutsPortal::refresh()
{
    if (session_.path().isEmpty())
        return;
    portal::request(globalShortcuts, QStringLiteral("ListShortcuts"), {QVariant::fromValue(session_)}, {}, this,
                    [this](const portal::Answer& answer) {
                        if (answer.ok())
                            takeTriggers(answer.results.value(QStringLiteral("shortcuts")));
                    });
}

// A missing "shortcuts" value leaves the list empty and so clears every trigger. An entry without
// trigger_description maps its id to an empty text.
void GlobalShortcutsPortal::takeTriggers(const QVariant& reported)
{
    QList<PortalShortcutEntry> entries;
    reported.value<QDBusArgument>() >> entries;
    QMap<QString, QString> triggers;
    for (const PortalShortcutEntry& entry : std::as_const(entries))
        triggers.insert(entry.id, entry.properties.value(QStringLiteral("trigger_description")).toString());
    setTriggers(triggers);
}

void GlobalShortcutsPortal::setTriggers(const QMap<QString, QString>& triggers)
{
    // Comparing first limits triggersChanged to real changes, so a refresh that finds the same
    // bindings emits nothing.
    if (triggers == triggers_)
        return;
    triggers_ = triggers;
    emit triggersChanged();
}

void GlobalShortcutsPortal::onShortcutsChanged(const QDBusMessage& signal)
{
    const QVariantList arguments = signal.arguments();
    // The first argument is the session handle and the second the full a(sa{sv}) list of bindings.
    if (arguments.size() < 2 || arguments.first().value<QDBusObjectPath>() != session_)
        return;
    takeTriggers(arguments.at(1));
}

void GlobalShortcutsPortal::onActivated(const QDBusMessage& signal)
{
    if (const auto id = shortcutOfSession(signal))
        emit activated(*id);
}

void GlobalShortcutsPortal::onDeactivated(const QDBusMessage& signal)
{
    if (const auto id = shortcutOfSession(signal))
        emit deactivated(*id);
}

// Activated and Deactivated carry the session handle and then the shortcut id. A shorter message,
// or one from another session, gives none.
std::optional<QString> GlobalShortcutsPortal::shortcutOfSession(const QDBusMessage& signal) const
{
    const QVariantList arguments = signal.arguments();
    if (arguments.size() < 2 || arguments.first().value<QDBusObjectPath>() != session_)
        return std::nullopt;
    return arguments.at(1).toString();
}

}  // namespace wayland

#include "platform/wayland/GlobalShortcutsPortal.h"

#include "platform/wayland/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace {

// One entry of the a(sa{sv}) lists the interface sends both ways.
struct PortalShortcutEntry {
    QString id;
    QVariantMap properties;
};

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

Q_DECLARE_METATYPE(PortalShortcutEntry)

namespace wayland {
namespace {

const QString globalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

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
                SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bus.connect(portal::service, portal::path, globalShortcuts, QStringLiteral("Deactivated"), this,
                SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

GlobalShortcutsPortal::~GlobalShortcutsPortal()
{
    portal::closeSession(session_);
}

bool GlobalShortcutsPortal::offered() { return portal::interfaceVersion(globalShortcuts) > 0; }

void GlobalShortcutsPortal::bind(const QList<Shortcut>& shortcuts)
{
    if (!session_.path().isEmpty()) {
        bindInSession(shortcuts);
        return;
    }
    portal::request(globalShortcuts, QStringLiteral("CreateSession"), {},
                    {{QStringLiteral("session_handle_token"), portal::newToken()}}, this,
                    [this, shortcuts](const portal::Answer& answer) {
                        session_ = portal::sessionHandle(answer);
                        if (!answer.ok() || session_.path().isEmpty()) {
                            session_ = {};
                            emit bindFinished(false, answer.error);
                            return;
                        }
                        bindInSession(shortcuts);
                    });
}

void GlobalShortcutsPortal::bindInSession(const QList<Shortcut>& shortcuts)
{
    QList<PortalShortcutEntry> entries;
    for (const Shortcut& shortcut : shortcuts) {
        QVariantMap properties{{QStringLiteral("description"), shortcut.description}};
        if (!shortcut.preferredTrigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), shortcut.preferredTrigger);
        entries.append({shortcut.id, properties});
    }
    portal::request(globalShortcuts, QStringLiteral("BindShortcuts"),
                    {QVariant::fromValue(session_), QVariant::fromValue(entries), QString()}, {}, this,
                    [this](const portal::Answer& answer) {
                        bound_ = answer.ok();
                        if (bound_) {
                            triggers_.clear();
                            QList<PortalShortcutEntry> reported;
                            answer.results.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> reported;
                            for (const PortalShortcutEntry& entry : reported)
                                triggers_.insert(entry.id,
                                                 entry.properties.value(QStringLiteral("trigger_description")).toString());
                        }
                        emit bindFinished(bound_, answer.error);
                    },
                    std::chrono::minutes(5));
}

void GlobalShortcutsPortal::onActivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                        const QVariantMap&)
{
    if (session == session_)
        emit activated(id);
}

void GlobalShortcutsPortal::onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                          const QVariantMap&)
{
    if (session == session_)
        emit deactivated(id);
}

}  // namespace wayland

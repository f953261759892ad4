#include "AtspiTree.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QRect>

#include <atspi/atspi.h>

#include <optional>
#include <utility>

// The tree is read with plain D-Bus calls rather than through libatspi, which
// asks one question at a time and waits for each answer: a few thousand
// round trips per snapshot, each waiting for the app and the bus to be
// scheduled, which on a loaded machine made one snapshot take seconds. Here
// every question about every node of one depth goes out before the first
// answer is read, so a snapshot waits about once per depth.
namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kComponent = QStringLiteral("org.a11y.atspi.Component");
const QString kText = QStringLiteral("org.a11y.atspi.Text");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// An app busy on a loaded machine may take many seconds to answer; an answer
// that never comes reads as a control that is not there.
constexpr int kCallTimeoutMs = 60000;
// The walk stops this deep, as a guard against a tree that never ends.
constexpr int kDeepest = 60;

struct Ref {
    QString service;
    QString path;
};

QDBusPendingCall ask(const QDBusConnection& bus, const Ref& ref, const QString& interface, const QString& method,
                     const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(ref.service, ref.path, interface, method);
    call.setArguments(arguments);
    return bus.asyncCall(call, kCallTimeoutMs);
}

QDBusPendingCall askProperty(const QDBusConnection& bus, const Ref& ref, const QString& interface, const QString& name)
{
    return ask(bus, ref, kProperties, QStringLiteral("Get"), {interface, name});
}

// The first value of the answer, or nothing where the call failed (the node
// went away while it was asked about).
std::optional<QVariant> answer(QDBusPendingCall& call)
{
    call.waitForFinished();
    const QDBusMessage reply = call.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst();
}

QVariant unwrapped(const QVariant& value)
{
    return value.canConvert<QDBusVariant>() ? qvariant_cast<QDBusVariant>(value).variant() : value;
}

std::vector<Ref> refsIn(const QVariant& value)
{
    std::vector<Ref> refs;
    const QDBusArgument list = value.value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Ref ref;
        QDBusObjectPath path;
        list.beginStructure();
        list >> ref.service >> path;
        list.endStructure();
        ref.path = path.path();
        refs.push_back(std::move(ref));
    }
    list.endArray();
    return refs;
}

QList<uint> statesIn(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>()) {
        QList<uint> words;
        value.value<QDBusArgument>() >> words;
        return words;
    }
    return value.value<QList<uint>>();
}

bool hasState(const QList<uint>& words, AtspiStateType state)
{
    const int word = state / 32;
    return word < words.size() && (words.at(word) & (1u << (state % 32)));
}

QRect rectIn(const QVariant& value)
{
    int x = 0, y = 0, width = 0, height = 0;
    const QDBusArgument rect = value.value<QDBusArgument>();
    rect.beginStructure();
    rect >> x >> y >> width >> height;
    rect.endStructure();
    return QRect(x, y, width, height);
}

QString roleName(uint role)
{
    gchar* name = atspi_role_get_name(static_cast<AtspiRole>(role));
    const QString value = name ? QString::fromUtf8(name) : QString();
    g_free(name);
    return value;
}

// What is asked about each node, all at once.
struct Questions {
    QDBusPendingCall role, name, description, state, extents, interfaces, children;

    Questions(const QDBusConnection& bus, const Ref& ref)
        : role(ask(bus, ref, kAccessible, QStringLiteral("GetRole")))
        , name(askProperty(bus, ref, kAccessible, QStringLiteral("Name")))
        , description(askProperty(bus, ref, kAccessible, QStringLiteral("Description")))
        , state(ask(bus, ref, kAccessible, QStringLiteral("GetState")))
        // Asked of every node, whatever interfaces it lists: Qt lists the
        // component interface only while the node has a size, yet answers
        // for it always.
        , extents(ask(bus, ref, kComponent, QStringLiteral("GetExtents"), {uint(ATSPI_COORD_TYPE_SCREEN)}))
        , interfaces(ask(bus, ref, kAccessible, QStringLiteral("GetInterfaces")))
        , children(ask(bus, ref, kAccessible, QStringLiteral("GetChildren")))
    {
    }
};

struct Fetched {
    AtspiTree::Node node;
    Ref ref;
    int depth = 0;
    bool hasText = false;
    std::vector<size_t> children;
};

// Fills in what the answers say of the node; gives its children.
std::vector<Ref> read(Questions& asked, Fetched& into)
{
    AtspiTree::Node& node = into.node;
    if (const auto role = answer(asked.role))
        node.role = roleName(role->toUInt());
    if (const auto name = answer(asked.name))
        node.name = unwrapped(*name).toString();
    if (const auto description = answer(asked.description))
        node.description = unwrapped(*description).toString();
    if (const auto state = answer(asked.state)) {
        const QList<uint> words = statesIn(*state);
        node.visible = hasState(words, ATSPI_STATE_VISIBLE);
        node.showing = hasState(words, ATSPI_STATE_SHOWING);
        node.focused = hasState(words, ATSPI_STATE_FOCUSED);
        node.checked = hasState(words, ATSPI_STATE_CHECKED);
    }
    if (const auto extents = answer(asked.extents)) {
        node.rect = rectIn(*extents);
        node.centre = QPoint(node.rect.x() + node.rect.width() / 2, node.rect.y() + node.rect.height() / 2);
    }
    if (const auto interfaces = answer(asked.interfaces))
        into.hasText = interfaces->toStringList().contains(kText);
    const auto children = answer(asked.children);
    return children ? refsIn(*children) : std::vector<Ref>{};
}

// The text of every text control, in two rounds: its length, then the text.
void readTexts(const QDBusConnection& bus, std::vector<Fetched>& nodes)
{
    std::vector<std::pair<size_t, QDBusPendingCall>> lengths;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].hasText)
            lengths.emplace_back(i, askProperty(bus, nodes[i].ref, kText, QStringLiteral("CharacterCount")));
    std::vector<std::pair<size_t, QDBusPendingCall>> texts;
    for (auto& [i, call] : lengths)
        if (const auto length = answer(call))
            texts.emplace_back(i, ask(bus, nodes[i].ref, kText, QStringLiteral("GetText"),
                                      {0, unwrapped(*length).toInt()}));
    for (auto& [i, call] : texts)
        if (const auto text = answer(call))
            nodes[i].node.text = text->toString();
}

void inWalkOrder(const std::vector<Fetched>& nodes, size_t at, int parent, std::vector<AtspiTree::Node>& out)
{
    const int place = int(out.size());
    out.push_back(nodes[at].node);
    out.back().parent = parent;
    for (size_t child : nodes[at].children)
        inWalkOrder(nodes, child, place, out);
}

std::vector<AtspiTree::Node> readTree(const QDBusConnection& bus, const Ref& root)
{
    std::vector<Fetched> nodes;
    nodes.push_back(Fetched{{}, root, 0, false, {}});
    std::vector<size_t> level{0};
    while (!level.empty()) {
        std::vector<Questions> asked;
        asked.reserve(level.size());
        for (size_t i : level)
            asked.emplace_back(bus, nodes[i].ref);
        std::vector<size_t> next;
        for (size_t k = 0; k < level.size(); ++k) {
            const size_t parent = level[k];
            const int depth = nodes[parent].depth + 1;
            for (Ref& child : read(asked[k], nodes[parent])) {
                if (depth > kDeepest || child.path == QLatin1String("/org/a11y/atspi/null"))
                    continue;
                nodes[parent].children.push_back(nodes.size());
                next.push_back(nodes.size());
                nodes.push_back(Fetched{{}, std::move(child), depth, false, {}});
            }
        }
        level = std::move(next);
    }
    readTexts(bus, nodes);
    std::vector<AtspiTree::Node> out;
    out.reserve(nodes.size());
    inWalkOrder(nodes, 0, -1, out);
    return out;
}

// Where the accessibility bus listens: given to the session by its launcher.
QString accessibilityBusAddress()
{
    const QByteArray given = qgetenv("AT_SPI_BUS_ADDRESS");
    if (!given.isEmpty())
        return QString::fromUtf8(given);
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, kCallTimeoutMs);
    return address.isValid() ? address.value() : QString();
}

}  // namespace

AtspiTree::AtspiTree()
    : m_connection(QStringLiteral("wendle-test-atspi-%1").arg(quintptr(this)))
{
    QDBusConnection::connectToBus(accessibilityBusAddress(), m_connection);
}

AtspiTree::~AtspiTree()
{
    QDBusConnection::disconnectFromBus(m_connection);
}

std::vector<AtspiTree::Node> AtspiTree::snapshot(const QString& appName) const
{
    const QDBusConnection bus(m_connection);
    std::vector<Node> nodes;
    const Ref desktop{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    QDBusPendingCall listed = ask(bus, desktop, kAccessible, QStringLiteral("GetChildren"));
    const auto apps = answer(listed);
    if (!apps)
        return nodes;
    for (const Ref& app : refsIn(*apps)) {
        QDBusPendingCall named = askProperty(bus, app, kAccessible, QStringLiteral("Name"));
        const auto name = answer(named);
        if (name && unwrapped(*name).toString().compare(appName, Qt::CaseInsensitive) == 0) {
            std::vector<Node> tree = readTree(bus, app);
            const int offset = int(nodes.size());
            for (Node& node : tree)
                node.parent += node.parent >= 0 ? offset : 0;
            nodes.insert(nodes.end(), std::make_move_iterator(tree.begin()), std::make_move_iterator(tree.end()));
        }
    }
    return nodes;
}

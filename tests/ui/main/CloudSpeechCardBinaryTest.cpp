// The real wendle binary on a desktop whose keyring has no login collection,
// driven as a user would. A key typed into the Cloud Speech card cannot be
// saved and the card says so under the field; "Use Cloud Model" then makes
// the model active for the session, and the card says "Active" under the
// model picker. Both lines appear after the card was laid out: each must take
// room of its own, clear of the control above it, inside the card and the
// window, with nothing else of the page drawn over another.
#include "BinaryApp.h"
#include "ScreenLayout.h"
#include "UserStates.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using wendle::test::waitUntil;
using Nodes = std::vector<AtspiTree::Node>;

const QString kCard = QStringLiteral("CLOUD SPEECH");

QString placeOf(const AtspiTree::Node& node)
{
    return QStringLiteral("%1 \"%2\" at (%3,%4 %5x%6)")
        .arg(node.role, node.name.left(40))
        .arg(node.rect.x())
        .arg(node.rect.y())
        .arg(node.rect.width())
        .arg(node.rect.height());
}

const AtspiTree::Node* first(const Nodes& nodes, const std::function<bool(const AtspiTree::Node&)>& wanted)
{
    for (const AtspiTree::Node& node : nodes)
        if (node.visible && wanted(node))
            return &node;
    return nullptr;
}

const AtspiTree::Node* named(const Nodes& nodes, const QString& role, const QString& name)
{
    return first(nodes, [&](const AtspiTree::Node& node) { return node.role == role && node.name == name; });
}

class CloudSpeechCardBinary : public ::testing::Test, protected BinaryApp {
protected:
    void SetUp() override
    {
        screen.setClickMargin(40);
        userstates::writeFreshStore(QStringLiteral(WENDLE_VERSION));
        userstates::addLocalModel();
    }
    void TearDown() override { stop(); }

    // The page once two looks a moment apart agree.
    Nodes settled() const
    {
        Nodes nodes = screen.snapshot();
        for (int attempt = 0; attempt < 20; ++attempt) {
            waitUntil([] { return false; }, std::chrono::milliseconds(300));
            Nodes again = screen.snapshot();
            const bool same = dump(again) == dump(nodes);
            nodes = std::move(again);
            if (same)
                break;
        }
        return nodes;
    }

    static QString dump(const Nodes& nodes)
    {
        QString out;
        for (const AtspiTree::Node& node : nodes)
            out += placeOf(node) + QLatin1Char(node.visible ? '+' : '-') + QLatin1Char('\n');
        return out;
    }

    // What is wrong with where `line` lies: over `control`, outside the
    // card or the window; and any overlap on the page.
    static QStringList placeFaults(const Nodes& nodes, const AtspiTree::Node& line, const AtspiTree::Node& control)
    {
        QStringList faults;
        const AtspiTree::Node* card = named(nodes, "panel", kCard);
        const AtspiTree::Node* window = named(nodes, "frame", "Wendle");
        if (!card || !window)
            return {QStringLiteral("no card panel \"%1\" or no window").arg(kCard)};
        if (line.rect.intersects(control.rect))
            faults << placeOf(line) + QStringLiteral(" lies over ") + placeOf(control);
        if (!card->rect.contains(line.rect))
            faults << placeOf(line) + QStringLiteral(" leaves its card ") + placeOf(*card);
        if (!window->rect.contains(line.rect))
            faults << placeOf(line) + QStringLiteral(" runs past the window ") + placeOf(*window);
        faults << layoutFaults(nodes);
        return faults;
    }
};

TEST_F(CloudSpeechCardBinary, LinesThatAppearLaterTakeRoomOfTheirOwnInTheCard)
{
    ASSERT_TRUE(launch("push button", "Settings")) << output().toStdString();
    ASSERT_TRUE(clickUntil("push button", "Settings", [&] { return find("heading", "Settings").has_value(); }))
        << screen.dump().toStdString();
    ASSERT_TRUE(clickUntil("page tab", "Speech", [&] {
        const auto tab = find("page tab", "Speech");
        return tab && tab->checked;
    }));

    // The card's one password field: Qt 6.4 leaves it unnamed.
    ASSERT_TRUE(screen.reveal("password text", {}, 160)) << screen.dump().toStdString();
    ASSERT_TRUE(clickUntil("password text", {}, [&] {
        const auto field = find("password text", {});
        return field && field->focused;
    }));
    run("xdotool", {"type", "--delay", "30", "sk-typed-on-a-fresh-account"});
    const auto notSaved = [](const AtspiTree::Node& node) {
        return node.role == QLatin1String("label") && node.name.startsWith(QLatin1String("Not saved: "));
    };
    ASSERT_TRUE(waitUntil([&] { return first(screen.snapshot(), notSaved) != nullptr; }, std::chrono::seconds(60)))
        << screen.dump().toStdString();
    {
        const Nodes nodes = settled();
        const AtspiTree::Node* notice = first(nodes, notSaved);
        const AtspiTree::Node* field = first(nodes, [](const AtspiTree::Node& node) {
            return node.role == QLatin1String("password text");
        });
        ASSERT_TRUE(notice && field) << dump(nodes).toStdString();
        const QStringList faults = placeFaults(nodes, *notice, *field);
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    }

    // The key lives for the session: the model can be used.
    screen.reveal("push button", "Use Cloud Model", 120);
    ASSERT_TRUE(clickUntil("push button", "Use Cloud Model", [&] { return find("label", "Active").has_value(); }))
        << screen.dump().toStdString();
    {
        screen.reveal("label", "Active", 120);
        const Nodes nodes = settled();
        const AtspiTree::Node* active = named(nodes, "label", "Active");
        const AtspiTree::Node* picker = named(nodes, "combo box", "Cloud model");
        ASSERT_TRUE(active && picker) << dump(nodes).toStdString();
        const QStringList faults = placeFaults(nodes, *active, *picker);
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    }
}

}  // namespace

// The real wendle binary, launched with a cloud speech model selected whose
// provider has no key in the keyring, and an on-device model downloaded: the
// app falls back to the on-device model, and Home says why, whole, with what
// to do. The notice stays inside the window and its card, and its Dismiss
// button takes it away.
#include "BinaryApp.h"
#include "ScreenLayout.h"
#include "UserStates.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using wendle::test::waitUntil;
using Nodes = std::vector<AtspiTree::Node>;

const AtspiTree::Node* shown(const Nodes& nodes, const QString& role, const QString& name)
{
    for (const AtspiTree::Node& node : nodes)
        if (node.showing && node.role == role && node.name == name)
            return &node;
    return nullptr;
}

class ErrorNoticeBinary : public ::testing::Test, protected BinaryApp {
protected:
    void SetUp() override
    {
        userstates::writeFreshStore(QStringLiteral(WENDLE_VERSION));
        userstates::addLocalModel();
        userstates::selectCloudModelWithoutKey();
    }
    void TearDown() override { stop(); }
};

TEST_F(ErrorNoticeBinary, HomeSaysWhyTheCloudModelWasReplacedUntilDismissed)
{
    const QString notice = userstates::cloudFallbackNotice();
    ASSERT_TRUE(launch("push button", "Settings")) << output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return shown(screen.snapshot(), "label", notice) != nullptr; }, std::chrono::seconds(60)))
        << screen.dump().toStdString() << output().toStdString();

    const Nodes nodes = screen.snapshot();
    const AtspiTree::Node* text = shown(nodes, "label", notice);
    const AtspiTree::Node* card = shown(nodes, "panel", notice);
    const AtspiTree::Node* dismiss = shown(nodes, "push button", "Dismiss");
    const AtspiTree::Node* window = shown(nodes, "frame", "Wendle");
    ASSERT_TRUE(text && card && dismiss && window) << screen.dump().toStdString();
    EXPECT_TRUE(window->rect.contains(card->rect)) << screen.dump().toStdString();
    EXPECT_TRUE(card->rect.contains(dismiss->rect)) << screen.dump().toStdString();
    EXPECT_FALSE(text->rect.intersects(dismiss->rect)) << "the text runs under its Dismiss button";
    const QStringList faults = layoutFaults(nodes);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();

    ASSERT_TRUE(clickUntil("push button", "Dismiss", [&] {
        return shown(screen.snapshot(), "label", notice) == nullptr;
    })) << screen.dump().toStdString();
    EXPECT_FALSE(find("push button", "Dismiss").has_value()) << "the notice's button goes with it";
    EXPECT_TRUE(find("label", "Your voice assistant is ready").has_value())
        << "the fallback model is in use: " << screen.dump().toStdString();
}

}  // namespace

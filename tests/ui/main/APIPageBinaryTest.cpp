// The real wendle binary's Local API page, scrolled with the mouse wheel over
// the embedded API explorer, as a user reads down the page: the explorer
// scrolls its reference to its end, and the wheel turned on from there
// scrolls the page, so the page's end is reached wherever the pointer rests.
#include "BinaryApp.h"
#include "UserStates.h"

#include "app/DefaultsStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

class APIPageBinary : public ::testing::Test, protected BinaryApp {
protected:
    void SetUp() override
    {
        userstates::writeFreshStore(QStringLiteral(WENDLE_VERSION));
        // A port of its own, so tests running side by side do not share a server.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        DefaultsStore(QDir(userstates::dataFolder()).filePath("defaults.sqlite3"))
            .setInteger("apiServerPort", probe.serverPort());
    }
    void TearDown() override { stop(); }

    std::optional<QRect> window() const
    {
        const auto frame = find("frame", "Wendle");
        return frame ? std::optional<QRect>(frame->rect) : std::nullopt;
    }

    // Turns the wheel down `clicks` times over the middle of the part of the
    // explorer that shows.
    void wheelOverExplorer(const QRect& explorer, const QRect& shownIn, int clicks) const
    {
        const QRect shown = explorer.intersected(shownIn);
        run("xdotool", {"mousemove", QString::number(shown.center().x()), QString::number(shown.center().y()), "click",
                        "--repeat", QString::number(clicks), "--delay", "60", "5"});
    }
};

TEST_F(APIPageBinary, TheWheelOverTheExplorerScrollsThePageToItsEnd)
{
    ASSERT_TRUE(launch("push button", "Home")) << output().toStdString();
    ASSERT_TRUE(clickUntil("push button", "API", [&] { return find("push button", "Regenerate").has_value(); }))
        << dump().toStdString();
    const auto frame = window();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(screen.reveal("section", "API explorer")) << dump().toStdString();

    // The explorer's foot is the end of the page. Each turn is aimed afresh
    // at the explorer, which moves up as the page scrolls.
    const auto footShows = [&] {
        const auto explorer = find("section", "API explorer");
        return explorer && explorer->rect.bottom() <= frame->bottom();
    };
    for (int turn = 0; turn < 120 && !footShows(); ++turn) {
        const auto explorer = find("section", "API explorer");
        ASSERT_TRUE(explorer) << dump().toStdString();
        wheelOverExplorer(explorer->rect, *frame, 5);
    }
    const auto explorer = find("section", "API explorer");
    ASSERT_TRUE(explorer);
    EXPECT_LE(explorer->rect.bottom(), frame->bottom())
        << "the explorer ends at " << explorer->rect.bottom() << ", the window at " << frame->bottom();
}

}  // namespace

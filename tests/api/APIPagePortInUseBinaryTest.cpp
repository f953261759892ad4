// The real wendle binary, started while another program listens on its API
// port, driven as a user would: the API page says the port is in use and
// the server is not running, offers nothing that would reach the other
// program (its address, the agent snippet, the explorer), and says in place
// of the snippet why there is none and where to choose another port.
#include "BinaryApp.h"
#include "UserStates.h"

#include "RawHttp.h"
#include "app/DefaultsStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using wendle::test::waitUntil;

class APIPagePortInUseBinary : public ::testing::Test, protected BinaryApp {
protected:
    void TearDown() override { stop(); }
};

TEST_F(APIPagePortInUseBinary, ThePageSaysThePortIsTakenAndOffersNoAddress)
{
    // Another program on the port, answering as a server would.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const quint16 port = other.serverPort();
    userstates::writeFreshStore(QStringLiteral(WENDLE_VERSION));
    {
        DefaultsStore store(QDir(userstates::dataFolder()).filePath("defaults.sqlite3"));
        store.setInteger("apiServerPort", port);
    }

    ASSERT_TRUE(launch("push button", "Home")) << output().toStdString();
    // The listener failed at launch: the page says so as it opens.
    const QString status = QStringLiteral("Status: Not running: port %1 is in use by another program.").arg(port);
    ASSERT_TRUE(clickUntil("push button", "API", [&] { return find("label", status).has_value(); }))
        << dump().toStdString();

    // Where the snippet would be, the page says why there is none and where to choose another port.
    const QString instead = QStringLiteral("Another program holds port %1, so no snippet is shown: it would connect "
                                           "your agent to that program. Choose another port in the Port field above "
                                           "and press Return.")
                                .arg(port);
    EXPECT_TRUE(reveal("label", instead).has_value()) << dump().toStdString();
    EXPECT_TRUE(all("label", "Run this once in your terminal:", false).empty())
        << "the agent's instruction shows over no snippet";

    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    for (const AtspiTree::Node& node : screen.snapshot()) {
        if (!node.visible)
            continue;
        EXPECT_FALSE(node.name.contains(address) || node.text.contains(address))
            << node.role.toStdString() << " \"" << node.name.toStdString() << "\"";
        EXPECT_NE(node.name, QStringLiteral("Connection snippet")) << "the snippet names the other program's address";
    }
    // Nothing of the page reached the other program (the explorer would).
    EXPECT_FALSE(other.hasPendingConnections());
}

}  // namespace

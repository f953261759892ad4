#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using wendle::test::commandOutput;

// The real app on a real X server: one window titled "Wendle", and a second
// launch that hands over to the first and ends.
class WendleBinaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = wendle::test::appEnvironment();
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::MergedChannels);
    }
    void TearDown() override
    {
        first.terminate();
        if (!first.waitForFinished(5000))
            first.kill();
    }

    // Mapped windows only: the toolkit keeps an unmapped helper window of the same name.
    static QStringList windows() { return wendle::test::visibleWindows("^Wendle$"); }

    QProcessEnvironment env;
    QProcess first;
};

TEST_F(WendleBinaryTest, ShowsItsWindowAndASecondLaunchHandsOver)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    first.start(WENDLE_BINARY, {});
    ASSERT_TRUE(first.waitForStarted());
    // A machine busy with many other apps starting may take most of a minute.
    QStringList shown;
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        shown = windows();
        return !shown.isEmpty();
    }, std::chrono::seconds(90))) << first.readAll().toStdString();
    const QString window = shown.first();
    EXPECT_TRUE(commandOutput("xdotool", {"getwindowgeometry", window}).contains("1060x680"));

    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(WENDLE_BINARY, {});
    ASSERT_TRUE(second.waitForFinished(60000)) << "the second launch must end by itself";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(second.readAll().contains("applicationDidFinishLaunching")) << "it never launched the app";

    QByteArray output;
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        output += first.readAll();
        return output.contains("another launch asked this instance to come forward");
    }, std::chrono::seconds(30))) << output.toStdString();
    EXPECT_EQ(windows(), QStringList{window}) << "still exactly one main window";
    EXPECT_EQ(first.state(), QProcess::Running);
}

}  // namespace

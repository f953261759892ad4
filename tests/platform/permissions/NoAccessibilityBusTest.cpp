#include "platform/permissions/LinuxPermissionChecks.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// A session bus that can start no services, so no accessibility bus appears
// (a desktop without AT-SPI): field detection cannot work, so accessibility
// is not granted even with XTEST.
TEST(PermissionChecksWithoutAccessibility, AreNotTrusted)
{
    const QString dir = wendle::test::scratchDir();
    QFile config(QDir(dir).filePath("bus.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:tmpdir=" + dir.toUtf8() + "</listen>"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    config.close();

    QProcess bus;
    bus.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address"});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(wendle::test::waitUntil([&] { return bus.canReadLine(); }));
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());

    EXPECT_TRUE(LinuxPermissionChecks::xDisplayHasXTest());
    EXPECT_FALSE(LinuxPermissionChecks::accessibilityBusAnswers());
    LinuxPermissionChecks checks;
    EXPECT_FALSE(checks.accessibilityTrusted());

    bus.terminate();
    bus.waitForFinished();
}

}  // namespace

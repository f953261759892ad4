// The desktop side of updates: the launcher badge on the session bus, and
// the relaunch that waits until the old process has gone.

#include "support/LauncherBadge.h"
#include "support/TestSupport.h"
#include "support/UpdateInstall.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using wendle::test::waitUntil;

namespace {

class BadgeListener : public QObject {
    Q_OBJECT
public slots:
    void onUpdate(const QString& app, const QVariantMap& properties)
    {
        apps << app;
        received << properties;
    }

public:
    QStringList apps;
    QList<QVariantMap> received;
};

TEST(LauncherBadge, TheCountReachesTheSessionBus)
{
    BadgeListener listener;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", &listener,
                            SLOT(onUpdate(QString, QVariantMap))));
    // The bus reads one connection's messages in order, so a round trip after
    // the listener's match rule makes sure the rule is in force before the
    // first signal; each value is then awaited before the next is sent.
    ASSERT_TRUE(bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value());
    LauncherBadge::set(1);
    ASSERT_TRUE(waitUntil([&] { return !listener.received.isEmpty(); }));
    EXPECT_EQ(listener.apps.first(), "application://wendle.desktop");
    EXPECT_EQ(listener.received.last().value("count").toLongLong(), 1);
    EXPECT_TRUE(listener.received.last().value("count-visible").toBool());
    LauncherBadge::set(0);
    ASSERT_TRUE(waitUntil([&] { return listener.received.size() == 2; }));
    EXPECT_EQ(listener.received.last().value("count").toLongLong(), 0);
    EXPECT_FALSE(listener.received.last().value("count-visible").toBool());
}

TEST(UpdateRelaunch, TheNewAppStartsOnlyOnceTheOldProcessHasGone)
{
    const QDir scratch(wendle::test::scratchDir());
    const QString root = scratch.filePath("apps/wendle");
    const QString started = scratch.filePath("started");
    QDir().mkpath(root + "/bin");
    {
        QFile binary(root + "/bin/wendle");
        ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
        binary.write("#!/bin/sh\ntouch '" + started.toUtf8() + "'\n");
        binary.setPermissions(binary.permissions() | QFileDevice::ExeOwner);
    }
    QProcess old;  // stands for the running app
    old.start("sleep", {"30"});
    ASSERT_TRUE(old.waitForStarted());

    ASSERT_TRUE(UpdateInstall::relaunchAfterExit(root, old.processId()));
    EXPECT_FALSE(waitUntil([&] { return QFile::exists(started); }, std::chrono::milliseconds(600)))
        << "started while the old process still ran";
    old.kill();
    old.waitForFinished();
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(started); }));
}

}  // namespace

#include "UpdateDesktopTest.moc"

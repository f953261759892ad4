#pragma once

#include <QProcess>
#include <QString>

#include <functional>

#include <gtest/gtest.h>

// The running app set up its shared services once for the whole process,
// and it ends cleanly on SIGTERM: a crash after the last showing would
// show here as a crash exit. `output` gives everything it printed so far.
inline void expectOneSetOfServicesAndACleanEnd(QProcess& app, const std::function<QString()>& output)
{
    const QString printed = output();
    EXPECT_EQ(printed.count("Installing the shared services"), 1) << printed.toStdString();
    EXPECT_EQ(printed.count("pipeline service installed"), 1);
    EXPECT_EQ(printed.count("detection service installed"), 1);
    EXPECT_EQ(printed.count("service was refused"), 0);

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000)) << output().toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << output().toStdString();
    EXPECT_EQ(app.exitCode(), 0);
}

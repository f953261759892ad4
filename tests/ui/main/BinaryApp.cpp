/*
 * Runs the wendle binary for UI tests, starting from the test support's environment with Qt's
 * accessibility forced on so its controls appear over AT-SPI. launch() starts it directly or
 * through `launcher`, then polls until the ready control is found; stop() terminates it, kills it
 * after ten seconds, and drains its output into `log`.
 */
#include "BinaryApp.h"

#include "support/TestSupport.h"


BinaryApp::BinaryApp() : env(wendle::test::appEnvironment())
{
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}

BinaryApp::~BinaryApp() { stop(); }

QString BinaryApp::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Waits at most ten seconds and returns only standard output; a program still running by then
    // gives what it has printed so far.
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool BinaryApp::launch(const QString& readyRole, const QString& readyName, std::chrono::seconds limit)
{
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    if (launcher.isEmpty())
        app.start(binary, {});
    else
        app.start(launcher.first(), launcher.mid(1) << binary);
    if (!app.waitForStarted())
        return false;
    return wendle::test::waitUntil([&] { return find(readyRole, readyName).has_value(); }, limit);
}

void BinaryApp::stop()
{
    if (app.state() == QProcess::NotRunning)
        return;
    app.terminate();
    if (!app.waitForFinished(10000))
        app.kill();
    // A last read after the exit keeps the final lines in the log.
    output();
}

QString BinaryApp::output()
{
    // Appended rather than replaced, since readAll() only gives what is new; each call returns
    // everything since launch.
    log += QString::fromUtf8(app.readAll());
    return log;
}

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QEventLoop>
#include <QThread>

namespace wendle::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

QString testdataPath(const QString& relative)
{
    const QString root = qEnvironmentVariable("WENDLE_TESTDATA_DIR");
    return relative.isEmpty() ? root : QDir(root).filePath(relative);
}

QString scratchDir()
{
    return qEnvironmentVariable("WENDLE_TEST_SCRATCH");
}

QString commandOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

}  // namespace wendle::test

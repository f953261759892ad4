// Entry point of every test executable: gives the process a private HOME and
// XDG folders before Qt reads them, points the log there, and runs the cases
// inside a QApplication (offscreen unless a test sets a display).
#include "base/WendleLog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

bool onlyListing(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--gtest_list_tests")
            return true;
    }
    return false;
}

void isolateHome(const QString& root)
{
    const auto make = [&](const char* variable, const QString& relative) {
        const QString path = QDir(root).filePath(relative);
        QDir().mkpath(path);
        qputenv(variable, QFile::encodeName(path));
    };
    make("HOME", QStringLiteral("home"));
    make("XDG_CONFIG_HOME", QStringLiteral("home/.config"));
    make("XDG_DATA_HOME", QStringLiteral("home/.local/share"));
    make("XDG_CACHE_HOME", QStringLiteral("home/.cache"));
    make("XDG_STATE_HOME", QStringLiteral("home/.local/state"));
    make("TMPDIR", QStringLiteral("tmp"));
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        make("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
        QFile::setPermissions(QDir(root).filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qputenv("WENDLE_TEST_SCRATCH", QFile::encodeName(root));
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    if (onlyListing(argc, argv))
        return RUN_ALL_TESTS();

    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/wendle-test-XXXXXX"));
    if (!scratch.isValid())
        return 2;
    isolateHome(scratch.path());
    WendleLog::setPath(QDir(scratch.path()).filePath(QStringLiteral("wendle.log")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Views are drawn by the app's own controls style wherever a test links
    // it in, as they are in the app.
    if (QFile::exists(QStringLiteral(":/qt-project.org/imports/WendleStyle/qmldir")))
        qputenv("QT_QUICK_CONTROLS_STYLE", "WendleStyle");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wendle"));
    const int result = RUN_ALL_TESTS();
    // Qt's PulseAudio backend may call into an audio sink from its own thread
    // while the application is taken down, and crash a process whose cases
    // all passed. Once the cases ran nothing is left to check: the scratch
    // folder goes, and the process ends without taking Qt down.
    scratch.remove();
    std::fflush(nullptr);
    std::_Exit(result);
}

#include "platform/permissions/LinuxPermissionChecks.h"

#include "platform/permissions/MicrophoneProbe.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <X11/Xlib.h>

namespace {

const QString a11yBusService = QStringLiteral("org.a11y.Bus");
const QString a11yBusPath = QStringLiteral("/org/a11y/bus");
constexpr int dbusTimeoutMs = 1000;

QString envValue(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

}  // namespace

LinuxPermissionChecks::LinuxPermissionChecks(std::chrono::milliseconds pulseTimeout)
    : m_pulseTimeout(pulseTimeout)
{
}

bool LinuxPermissionChecks::microphoneGranted()
{
    return MicrophoneProbe::probe(m_pulseTimeout) == MicrophoneProbe::Result::recording;
}

bool LinuxPermissionChecks::microphoneBlocked()
{
    const MicrophoneProbe::Result result = MicrophoneProbe::probe(m_pulseTimeout);
    return result == MicrophoneProbe::Result::noMicrophone || result == MicrophoneProbe::Result::recordFailed;
}

void LinuxPermissionChecks::requestMicrophone(std::function<void(bool granted)> answer)
{
    // No desktop dialog stands between an app and the sound server: the
    // request is the same open, answered at once, but never inside the
    // caller's own stack.
    const bool granted = microphoneGranted();
    QTimer::singleShot(0, QCoreApplication::instance(), [answer = std::move(answer), granted] {
        if (answer)
            answer(granted);
    });
}

bool LinuxPermissionChecks::xDisplayHasXTest()
{
    if (envValue("DISPLAY").isEmpty())
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int opcode = 0;
    int event = 0;
    int error = 0;
    const bool found = XQueryExtension(display, "XTEST", &opcode, &event, &error);
    XCloseDisplay(display);
    return found;
}

bool LinuxPermissionChecks::accessibilityBusAnswers()
{
    QDBusMessage call = QDBusMessage::createMethodCall(a11yBusService, a11yBusPath, a11yBusService,
                                                       QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(call, QDBus::Block, dbusTimeoutMs);
    if (!address.isValid() || address.value().isEmpty())
        return false;

    // The registry lives on the accessibility bus itself.
    const QString name = QStringLiteral("wendle-a11y-check");
    bool answers = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address.value(), name);
        if (bus.isConnected()) {
            QDBusMessage ping = QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root"),
                QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
            answers = bus.call(ping, QDBus::Block, dbusTimeoutMs).type() == QDBusMessage::ReplyMessage;
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return answers;
}

bool LinuxPermissionChecks::accessibilityTrusted()
{
    return xDisplayHasXTest() && accessibilityBusAnswers();
}

void LinuxPermissionChecks::promptAccessibility()
{
    QDBusMessage set = QDBusMessage::createMethodCall(a11yBusService, a11yBusPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().call(set, QDBus::Block, dbusTimeoutMs);
}

void LinuxPermissionChecks::openMicrophoneSettings()
{
    const QString mixer = QStandardPaths::findExecutable(QStringLiteral("pavucontrol"));
    if (!mixer.isEmpty())
        QProcess::startDetached(mixer, {QStringLiteral("--tab=4")});
}

void LinuxPermissionChecks::revealApplication()
{
    QDBusMessage show = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    show << QStringList{QUrl::fromLocalFile(QCoreApplication::applicationFilePath()).toString()} << QString();
    QDBusConnection::sessionBus().asyncCall(show);
}

bool LinuxPermissionChecks::isPureWayland()
{
    return envValue("DISPLAY").isEmpty();
}

bool LinuxPermissionChecks::isXWayland()
{
    return !envValue("DISPLAY").isEmpty() && !envValue("WAYLAND_DISPLAY").isEmpty();
}

/*
 * Answers permission questions on Linux by probing the live system. The microphone is checked with
 * a libpulse recording probe. Input control is checked with XTEST plus an AT-SPI registry ping on
 * X11, or with a virtual keyboard or RemoteDesktop portal on pure Wayland. Screen capture is
 * checked with a one-pixel grab. The request and look calls run their blocking probes on
 * QtConcurrent workers and post results back through the application object's event queue. The
 * only state shared across threads is the last source seen recording, which a mutex guards.
 */
#include "platform/permissions/LinuxPermissionChecks.h"

#include "platform/desktop/SoundSettings.h"
#include "platform/permissions/MicrophoneProbe.h"
#include "platform/wayland/DisplaySession.h"
#include "platform/wayland/RemoteDesktopKeyboard.h"
#include "platform/wayland/VirtualKeyboard.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <X11/Xlib.h>

#include <atomic>

namespace {

const QString a11yBusService = QStringLiteral("org.a11y.Bus");
const QString a11yBusPath = QStringLiteral("/org/a11y/bus");
// This bounds each blocking D-Bus call below, so every single call waits at most one second.
constexpr int dbusTimeoutMs = 1000;

QString envValue(const char* name)
{
    // An unset variable reads as empty, which callers treat as absent.
    return QString::fromLocal8Bit(qgetenv(name));
}

}  // namespace

LinuxPermissionChecks::LinuxPermissionChecks(std::chrono::milliseconds pulseTimeout)
    : m_pulseTimeout(pulseTimeout)
{
}

MicrophoneProbe::Result LinuxPermissionChecks::microphoneReading()
{
    std::string opened;
    {
        const std::lock_guard lock(m_openedLock);
        // The remembered source is copied out under the lock and then handed to the probe.
        opened = m_openedSource;
    }
    // The look itself runs unlocked: a slow sound server must not hold up
    // checks on other threads.
    const MicrophoneProbe::Result result = MicrophoneProbe::probe(m_pulseTimeout, opened);
    // Only a recording result is stored back; any other reading keeps the source that was
    // remembered before.
    if (result == MicrophoneProbe::Result::recording) {
        const std::lock_guard lock(m_openedLock);
        m_openedSource = opened;
    }
    return result;
}

bool LinuxPermissionChecks::microphoneGranted()
{
    return microphoneReading() == MicrophoneProbe::Result::recording;
}

bool LinuxPermissionChecks::microphoneBlocked()
{
    const MicrophoneProbe::Result result = microphoneReading();
    // noServer counts as neither granted nor blocked, so without a sound server both checks return
    // false.
    return result == MicrophoneProbe::Result::noMicrophone || result == MicrophoneProbe::Result::recordFailed;
}

void LinuxPermissionChecks::requestMicrophone(std::function<void(MicrophoneAnswer answer)> answer)
{
    // No desktop dialog stands between an app and the sound server: the
    // request is the same open, answered at once. It runs on a worker so a
    // slow server cannot stall the window; the answer comes back on the
    // application's thread.
    QFuture<MicrophoneAnswer> opened = QtConcurrent::run([timeout = m_pulseTimeout] {
        // This is a fresh probe with no remembered source. noServer and recordFailed both fall
        // through to notGranted.
        switch (MicrophoneProbe::probe(timeout)) {
        case MicrophoneProbe::Result::recording: return MicrophoneAnswer::granted;
        case MicrophoneProbe::Result::noMicrophone: return MicrophoneAnswer::noMicrophone;
        case MicrophoneProbe::Result::noServer:
        case MicrophoneProbe::Result::recordFailed: break;
        }
        return MicrophoneAnswer::notGranted;
    });
    // Posted, never called: a continuation with a context runs at once, on
    // this thread and inside this call, when the probe ended before it was
    // attached.
    opened.then([answer = std::move(answer)](MicrophoneAnswer found) mutable {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [answer = std::move(answer), found] {
                if (answer)
                    answer(found);
            },
            Qt::QueuedConnection);
    });
}

bool LinuxPermissionChecks::xDisplayHasXTest()
{
    // With no DISPLAY there is no X server to ask, so XOpenDisplay is not tried.
    if (envValue("DISPLAY").isEmpty())
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int opcode = 0;
    int event = 0;
    int error = 0;
    // The display is opened only for this one query and is closed before returning, whatever the
    // answer.
    const bool found = XQueryExtension(display, "XTEST", &opcode, &event, &error);
    XCloseDisplay(display);
    return found;
}

bool LinuxPermissionChecks::accessibilityBusAnswers()
{
    // A reading on a worker may outlast the application's own D-Bus
    // machinery at exit; by then nobody wants the answer.
    if (QCoreApplication::closingDown())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(a11yBusService, a11yBusPath, a11yBusService,
                                                       QStringLiteral("GetAddress"));
    // The session bus reports where the accessibility bus lives. No valid reply within the
    // timeout, or an empty address, means there is no bus.
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(call, QDBus::Block, dbusTimeoutMs);
    if (!address.isValid() || address.value().isEmpty())
        return false;

    // The registry lives on the accessibility bus itself. Each look has a
    // connection of its own, as the flow and the banner may look at once.
    static std::atomic<int> looks{0};
    // The counter makes each private connection name distinct, so two threads looking at once
    // never share or drop each other's connection.
    const QString name = QStringLiteral("wendle-a11y-check-%1").arg(++looks);
    bool answers = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address.value(), name);
        if (bus.isConnected()) {
            QDBusMessage ping = QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root"),
                QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
            // Any reply to Ping counts as an answer; an error or a timeout leaves answers false.
            answers = bus.call(ping, QDBus::Block, dbusTimeoutMs).type() == QDBusMessage::ReplyMessage;
        }
    }
    // This runs after the block closes, so the local connection handle is already gone when the
    // named connection is dropped.
    QDBusConnection::disconnectFromBus(name);
    return answers;
}

bool LinuxPermissionChecks::accessibilityTrusted()
{
    if (isPureWayland())
        return waylandKeyboardAvailable();
    // On X11 both checks must hold. XTest is tried first, so a display without it skips the D-Bus
    // round trips.
    return xDisplayHasXTest() && accessibilityBusAnswers();
}

bool LinuxPermissionChecks::waylandKeyboardAvailable()
{
    return wayland::VirtualKeyboard().isAvailable() || wayland::RemoteDesktopKeyboard::offered();
}

void LinuxPermissionChecks::lookAtAccessibility(QObject* context,
                                                std::function<void(bool trusted, const QString& detail)> done)
{
    struct Look {
        bool trusted = false;
        QString detail;
    };
    QFuture<Look> look = QtConcurrent::run([] {
        // A temporary instance answers the session question, because isPureWayland is a member
        // function.
        if (LinuxPermissionChecks().isPureWayland()) {
            const bool keyboard = waylandKeyboardAvailable();
            return Look{keyboard, keyboard ? QStringLiteral("Wayland keyboard available")
                                           : QStringLiteral("no Wayland keyboard")};
        }
        // Unlike accessibilityTrusted, both parts are always read so the detail can name each one.
        // For example, a reachable bus with XTest missing gives false and "AT-SPI bus reachable,
        // no XTest".
        const bool bus = accessibilityBusAnswers();
        const bool xtest = xDisplayHasXTest();
        return Look{bus && xtest, (bus ? QStringLiteral("AT-SPI bus reachable") : QStringLiteral("no AT-SPI bus"))
                                      + QStringLiteral(", ")
                                      + (xtest ? QStringLiteral("XTest available") : QStringLiteral("no XTest"))};
    });
    // Posted, as in requestMicrophone: never run inside this call.
    QPointer<QObject> guard(context);
    look.then([guard, done = std::move(done)](const Look& found) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, found] {
                // If the context was destroyed while the look ran, the answer is dropped.
                if (guard && done)
                    done(found.trusted, found.detail);
            },
            Qt::QueuedConnection);
    });
}

void LinuxPermissionChecks::promptAccessibility()
{
    QDBusMessage set = QDBusMessage::createMethodCall(a11yBusService, a11yBusPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    // Writes true to the org.a11y.Status IsEnabled property of the accessibility bus service on
    // the session bus.
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    // Nothing waits for the answer: the next poll sees the change.
    QDBusConnection::sessionBus().asyncCall(set, dbusTimeoutMs);
}

void LinuxPermissionChecks::openMicrophoneSettings()
{
    SoundSettings::open();
}

void LinuxPermissionChecks::revealApplication()
{
    QDBusMessage show = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id; the running executable's URI is sent
    // with an empty id.
    show << QStringList{QUrl::fromLocalFile(QCoreApplication::applicationFilePath()).toString()} << QString();
    QDBusConnection::sessionBus().asyncCall(show);
}

bool LinuxPermissionChecks::screenCaptureAllowed()
{
    // Capture is tested only through the X11 platform plugin; a pure Wayland session counts as not
    // allowed.
    if (isPureWayland() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    // Grabs the top-left pixel of the root window. A null or wrongly sized pixmap counts as
    // refused.
    const QPixmap corner = screen->grabWindow(0, 0, 0, 1, 1);
    return !corner.isNull() && corner.width() == 1 && corner.height() == 1;
}

bool LinuxPermissionChecks::isPureWayland()
{
    // An empty DISPLAY, or a client connected natively to Wayland, counts as pure Wayland.
    return envValue("DISPLAY").isEmpty() || wayland::isNativeWaylandClient();
}

bool LinuxPermissionChecks::isXWayland()
{
    // This is an X11 connection inside a Wayland session: the app is not pure Wayland and
    // WAYLAND_DISPLAY is set.
    return !isPureWayland() && !envValue("WAYLAND_DISPLAY").isEmpty();
}

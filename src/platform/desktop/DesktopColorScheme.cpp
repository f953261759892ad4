/*
 * Keeps one dark-or-light answer for the application. It starts from the palette's window
 * lightness, then asks the settings portal once and asynchronously, and listens for the portal's
 * SettingChanged signal and for application palette changes. Each source ends in update, where a
 * portal value of 1 forces dark, 2 forces light, and 0 or the initial -1 leaves the palette to
 * decide. prefersDarkChanged is emitted only when the combined answer flips.
 */
#include "platform/desktop/DesktopColorScheme.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Read answers a variant that holds the variant with the value, and a value
// may still arrive as an undecoded argument; unwrap every layer first.
int schemeFrom(QVariant value)
{
    // Peels QDBusVariant and QDBusArgument wrappers off until a plain value is left.
    for (;;) {
        if (value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
        } else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            QDBusVariant inner;
            value.value<QDBusArgument>() >> inner;
            value = inner.variant();
        } else {
            break;
        }
    }
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // Anything that is not a number, or is above 2, becomes 0, so an unexpected portal value falls
    // back to the palette instead of forcing a scheme.
    return ok && scheme <= 2 ? int(scheme) : 0;
}

bool paletteIsDark()
{
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255, so a window colour such as #202020, with lightness 32, counts
    // as dark.
    return window.lightness() < 128;
}

}  // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_prefersDark(paletteIsDark())
{
    if (qApp)
        qApp->installEventFilter(this);
    if (m_connection.isConnected()) {
        m_connection.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                             SLOT(onSettingChanged(QDBusMessage)));
        readPortal();
    }
}

bool DesktopColorScheme::prefersDark() const { return m_prefersDark; }

void DesktopColorScheme::readPortal()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << appearanceNamespace << colorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // An error reply or an empty answer leaves m_portalScheme at -1, and the palette keeps
        // deciding.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            setPortalScheme(schemeFrom(reply.arguments().constFirst()));
    });
}

void DesktopColorScheme::onSettingChanged(const QDBusMessage& signal)
{
    const QVariantList arguments = signal.arguments();
    // The signal carries namespace, key and value; other settings are ignored.
    if (arguments.size() == 3 && arguments[0].toString() == appearanceNamespace &&
        arguments[1].toString() == colorSchemeKey)
        setPortalScheme(schemeFrom(arguments[2]));
}

void DesktopColorScheme::setPortalScheme(int scheme)
{
    m_portalScheme = scheme;
    update();
}

bool DesktopColorScheme::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        update();
    // The event is passed on and never consumed.
    return QObject::eventFilter(watched, event);
}

void DesktopColorScheme::update()
{
    bool dark = paletteIsDark();
    if (m_portalScheme == 1)
        dark = true;
    else if (m_portalScheme == 2)
        dark = false;
    if (dark == m_prefersDark)
        return;
    m_prefersDark = dark;
    emit prefersDarkChanged(dark);
}

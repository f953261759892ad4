/*
 * Turns permission readings into banner rows and sets how often readings are taken. shown() asks
 * for a reading at once; applyReadings updates the flags and, for the first reading of a showing
 * only, starts the timer when something is missing, while any reading with nothing missing stops
 * it. The timer's tick asks for another reading, and act routes a row's button to the matching
 * prompt, settings page or microphone request. Both granted flags start true, so nothing shows
 * before the first reading.
 */
#include "ui/onboarding/PermissionBannerModel.h"

#include "platform/permissions/PermissionChecks.h"

#include <QPointer>
#include <QVariantMap>

PermissionBannerModel::PermissionBannerModel(std::shared_ptr<PermissionChecks> permissions, QObject* parent)
    : QObject(parent)
    , m_permissions(permissions)
    , m_reader(std::move(permissions), PermissionReader::Blocked::read)
{
    m_timer.setInterval(defaultInterval);
    connect(&m_timer, &QTimer::timeout, this, &PermissionBannerModel::refresh);
    connect(&m_reader, &PermissionReader::readingsArrived, this, &PermissionBannerModel::applyReadings);
}

QVariantList PermissionBannerModel::rows() const
{
    QVariantList rows;
    // The display server affects only the accessibility row's message.
    const bool wayland = m_permissions->isPureWayland();
    if (!m_micGranted) {
        rows.append(QVariantMap{
            {QStringLiteral("kind"), QStringLiteral("microphone")},
            {QStringLiteral("message"), QStringLiteral("Microphone access is required for dictation.")},
            {QStringLiteral("buttonLabel"),
             m_micBlocked ? QStringLiteral("Open Sound Settings") : QStringLiteral("Grant Access")},
        });
    }
    if (!m_accessibilityGranted) {
        const QString message =
            wayland ? QStringLiteral("Typing into other apps needs a compositor with a virtual keyboard, or your "
                                     "consent to remote keyboard control when the desktop asks.")
                    : QStringLiteral("Accessibility access is required to inject text.");
        rows.append(QVariantMap{
            {QStringLiteral("kind"), QStringLiteral("accessibility")},
            {QStringLiteral("message"), message},
            {QStringLiteral("buttonLabel"), QStringLiteral("Turn On Accessibility")},
        });
    }
    return rows;
}

void PermissionBannerModel::shown()
{
    m_shown = true;
    // Cleared so hasReadings reports only readings that came back during this showing.
    m_hasReadings = false;
    // The timer starts, or not, once this first reading is in. A reading
    // still under way from before counts: it was taken just now.
    m_awaitingFirstReading = true;
    m_reader.read();
}

void PermissionBannerModel::hidden()
{
    m_shown = false;
    m_awaitingFirstReading = false;
    m_timer.stop();
}

void PermissionBannerModel::refresh()
{
    m_reader.read();
}

void PermissionBannerModel::applyReadings(const PermissionReadings& readings)
{
    m_hasReadings = true;
    // The blocked flag is updated only while the microphone is missing; a change emits changed on
    // its own, so one reading can emit twice.
    if (m_micBlocked != readings.microphoneBlocked && !readings.microphoneGranted) {
        m_micBlocked = readings.microphoneBlocked;
        emit changed();
    }
    setGranted(readings.microphoneGranted, readings.accessibilityTrusted);
    // For example: all granted stops the timer; a first reading with the microphone missing while
    // shown starts it; later readings with something missing leave it as it is.
    if (!isVisible())
        m_timer.stop();
    else if (m_shown && m_awaitingFirstReading)
        m_timer.start();
    // Cleared after every reading, so only the first one after shown() can start the timer.
    m_awaitingFirstReading = false;
}

void PermissionBannerModel::setGranted(bool mic, bool accessibility)
{
    if (mic == m_micGranted && accessibility == m_accessibilityGranted)
        return;
    m_micGranted = mic;
    m_accessibilityGranted = accessibility;
    emit changed();
}

void PermissionBannerModel::act(const QString& kind)
{
    if (kind == QLatin1String("accessibility")) {
        m_permissions->promptAccessibility();
        return;
    }
    // The label the user pressed came from the latest reading; the press does
    // what it said.
    if (m_micBlocked) {
        m_permissions->openMicrophoneSettings();
        return;
    }
    // The answer may arrive after the banner is destroyed; the guard drops it then. Any answer
    // other than granted marks the microphone missing, and the accessibility flag keeps its last
    // reading.
    QPointer<PermissionBannerModel> self(this);
    m_permissions->requestMicrophone([self](PermissionChecks::MicrophoneAnswer answer) {
        if (self)
            self->setGranted(answer == PermissionChecks::MicrophoneAnswer::granted, self->m_accessibilityGranted);
    });
}

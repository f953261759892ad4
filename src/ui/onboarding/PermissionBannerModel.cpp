#include "ui/onboarding/PermissionBannerModel.h"

#include "platform/permissions/PermissionChecks.h"

#include <QPointer>
#include <QVariantMap>

PermissionBannerModel::PermissionBannerModel(PermissionChecks& permissions, QObject* parent)
    : QObject(parent)
    , m_permissions(permissions)
{
    m_timer.setInterval(defaultInterval);
    connect(&m_timer, &QTimer::timeout, this, &PermissionBannerModel::refresh);
}

QVariantList PermissionBannerModel::rows() const
{
    QVariantList rows;
    const bool wayland = m_permissions.isPureWayland();
    if (!m_micGranted) {
        const bool blocked = m_permissions.microphoneBlocked();
        rows.append(QVariantMap{
            {QStringLiteral("kind"), QStringLiteral("microphone")},
            {QStringLiteral("message"), QStringLiteral("Microphone access is required for dictation.")},
            {QStringLiteral("buttonLabel"), blocked ? QStringLiteral("Open Sound Settings") : QStringLiteral("Grant Access")},
        });
    }
    if (!m_accessibilityGranted) {
        const QString message =
            wayland ? QStringLiteral("Pasting, shortcuts, field detection and screenshots need an X11 session.")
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
    refresh();
    if (isVisible())
        m_timer.start();
}

void PermissionBannerModel::hidden()
{
    m_timer.stop();
}

void PermissionBannerModel::refresh()
{
    setGranted(m_permissions.microphoneGranted(), m_permissions.accessibilityTrusted());
    if (!isVisible())
        m_timer.stop();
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
        m_permissions.promptAccessibility();
        return;
    }
    if (m_permissions.microphoneBlocked()) {
        m_permissions.openMicrophoneSettings();
        return;
    }
    QPointer<PermissionBannerModel> self(this);
    m_permissions.requestMicrophone([self](bool granted) {
        if (self)
            self->setGranted(granted, self->m_accessibilityGranted);
    });
}

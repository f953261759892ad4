#pragma once

#include "platform/permissions/PermissionReader.h"

#include <QObject>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <memory>

class PermissionChecks;

// The notice above every page that names each permission dictation still
// lacks, with a button that asks for it. Checks every two seconds while
// something is missing and it is on screen; takes no space when all is there.
// The checks run off the GUI thread; the banner stays hidden until the first
// reading is in.
class PermissionBannerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible NOTIFY changed)
    // One row per missing permission: {kind, message, buttonLabel}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds defaultInterval{2000};

    explicit PermissionBannerModel(std::shared_ptr<PermissionChecks> permissions, QObject* parent = nullptr);

    bool isVisible() const { return !m_micGranted || !m_accessibilityGranted; }
    QVariantList rows() const;
    bool isWatching() const { return m_timer.isActive(); }
    // A reading has come back since the banner was last shown.
    bool hasReadings() const { return m_hasReadings; }

    Q_INVOKABLE void shown();
    Q_INVOKABLE void hidden();
    // The button of a row ("microphone" or "accessibility").
    Q_INVOKABLE void act(const QString& kind);

    void setInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

signals:
    void changed();

private:
    void refresh();
    void applyReadings(const PermissionReadings& readings);
    void setGranted(bool mic, bool accessibility);

    std::shared_ptr<PermissionChecks> m_permissions;
    PermissionReader m_reader;
    bool m_micGranted = true;
    bool m_micBlocked = false;
    bool m_accessibilityGranted = true;
    bool m_shown = false;
    bool m_hasReadings = false;
    // A showing that has not yet decided whether to watch.
    bool m_awaitingFirstReading = false;
    QTimer m_timer;
};

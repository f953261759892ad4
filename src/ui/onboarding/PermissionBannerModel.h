#pragma once

#include <QObject>
#include <QTimer>
#include <QVariantList>

#include <chrono>

class PermissionChecks;

// The notice above every page that names each permission dictation still
// lacks, with a button that asks for it. Checks every two seconds while
// something is missing and it is on screen; takes no space when all is there.
class PermissionBannerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible NOTIFY changed)
    // One row per missing permission: {kind, message, buttonLabel}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds defaultInterval{2000};

    explicit PermissionBannerModel(PermissionChecks& permissions, QObject* parent = nullptr);

    bool isVisible() const { return !m_micGranted || !m_accessibilityGranted; }
    QVariantList rows() const;
    bool isWatching() const { return m_timer.isActive(); }

    Q_INVOKABLE void shown();
    Q_INVOKABLE void hidden();
    // The button of a row ("microphone" or "accessibility").
    Q_INVOKABLE void act(const QString& kind);

    void setInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

signals:
    void changed();

private:
    void refresh();
    void setGranted(bool mic, bool accessibility);

    PermissionChecks& m_permissions;
    bool m_micGranted = true;
    bool m_accessibilityGranted = true;
    QTimer m_timer;
};

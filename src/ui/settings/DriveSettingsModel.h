#pragma once

#include "drive/records/DriveSyncRecords.h"
#include "ui/settings/SettingsServices.h"

#include <QColor>
#include <QObject>
#include <QPointer>

class AppState;

// The GOOGLE DRIVE SYNC card: the mirror's state as the sync service keeps it
// in AppState, and the service's connect, sync and disconnect. In a build
// without a Google sign-in client the card only says that the build does not
// offer the mirror, which can then be neither connected nor synced.
class DriveSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool offered READ offered CONSTANT)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY changed)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY changed)

public:
    DriveSettingsModel(AppState& state, SettingsServices services, QObject* parent = nullptr);

    bool offered() const { return m_services.driveOffered; }
    bool connected() const;
    QString status() const;
    QString statusText() const;
    QString statusIcon() const;
    // The theme's colours while queued or syncing; the view takes the
    // palette's own for the other states.
    QColor statusColor() const;

    Q_INVOKABLE void connectDrive();
    Q_INVOKABLE void syncNow();
    Q_INVOKABLE void disconnectDrive();

signals:
    void changed();

private:
    // The state the card shows: always "disabled" where the mirror is not offered.
    GoogleDriveSyncStatus shownStatus() const;

    QPointer<AppState> m_state;
    SettingsServices m_services;
};

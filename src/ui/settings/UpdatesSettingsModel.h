#pragma once

#include "ui/settings/SettingsServices.h"

#include <QColor>
#include <QObject>
#include <QPointer>

class AppState;

// The UPDATES & DATA card: the user's update check, the updater's
// automatic-install flag, the usage-data switch and the version of the media
// download tool with its install or update and how the last one went. The
// card keeps no value of its own. A build without an update feed offers
// neither the check nor the automatic install: the card says once that the
// package manager updates Wendle; one without an analytics address shows no
// usage-data switch but says it sends none.
class UpdatesSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool updateChecksOffered READ updateChecksOffered CONSTANT)
    Q_PROPERTY(QString appUpdatesDetail READ appUpdatesDetail CONSTANT)
    Q_PROPERTY(bool installAutomatically READ installAutomatically WRITE setInstallAutomatically NOTIFY
                   installAutomaticallyChanged)
    Q_PROPERTY(QString installAutomaticallyDetail READ installAutomaticallyDetail NOTIFY installAutomaticallyChanged)
    Q_PROPERTY(bool canInstallAutomatically READ canInstallAutomatically NOTIFY installAutomaticallyChanged)
    Q_PROPERTY(bool usageDataOffered READ usageDataOffered CONSTANT)
    Q_PROPERTY(QString usageDataDetail READ usageDataDetail CONSTANT)
    Q_PROPERTY(bool sendUsageData READ sendUsageData WRITE setSendUsageData NOTIFY sendUsageDataChanged)
    Q_PROPERTY(QString mediaToolVersion READ mediaToolVersion NOTIFY mediaToolChanged)
    Q_PROPERTY(QString mediaToolAction READ mediaToolAction NOTIFY mediaToolChanged)
    Q_PROPERTY(bool checkingMediaTool READ checkingMediaTool NOTIFY mediaToolChanged)
    Q_PROPERTY(QString mediaToolStatus READ mediaToolStatus NOTIFY mediaToolChanged)
    Q_PROPERTY(bool mediaToolFailed READ mediaToolFailed NOTIFY mediaToolChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY accentColorChanged)

public:
    UpdatesSettingsModel(AppState& state, SettingsServices services, QObject* parent = nullptr);

    // False where the updater has no feed; true while the app has no updater.
    bool updateChecksOffered() const;
    // Where updates come from, in a build that does not check for them.
    QString appUpdatesDetail() const;
    // The updater's flag; on while the app has no updater.
    bool installAutomatically() const;
    // A wish the updater cannot honour is not passed on: the detail says why.
    void setInstallAutomatically(bool on);
    // What the automatic mode does, or why this copy cannot use it.
    QString installAutomaticallyDetail() const;
    bool canInstallAutomatically() const;
    bool usageDataOffered() const { return m_services.usageDataOffered; }
    // What the usage-data row says: what is sent, or that this build sends nothing.
    QString usageDataDetail() const;
    bool sendUsageData() const;
    void setSendUsageData(bool on);
    // The stored version, followed as installs write it; "not installed"
    // while there is none.
    QString mediaToolVersion() const;
    // What the tool's link does: "Install" while none is, else "Update".
    QString mediaToolAction() const;
    // True from the press until the check ends; the link does nothing meanwhile.
    bool checkingMediaTool() const { return m_checkingMediaTool; }
    // While checking, that it is; then how the last check ended; empty before.
    QString mediaToolStatus() const { return m_mediaToolStatus; }
    // Whether that status says the last check failed.
    bool mediaToolFailed() const { return m_mediaToolFailed; }
    QColor accentColor() const;

    Q_INVOKABLE void checkForUpdates();
    // Checks now for a newer tool, or installs the first; a press while a
    // check runs does nothing.
    Q_INVOKABLE void updateMediaTool();

signals:
    void installAutomaticallyChanged();
    void sendUsageDataChanged();
    void accentColorChanged();
    void mediaToolChanged();

private:
    void readMediaToolVersion();
    void showMediaToolOutcome(const MediaToolUpdate& outcome, bool wasInstalled);

    QPointer<AppState> m_state;
    SettingsServices m_services;
    QString m_mediaToolVersion;  // empty while none is installed
    bool m_checkingMediaTool = false;
    QString m_mediaToolStatus;
    bool m_mediaToolFailed = false;
};

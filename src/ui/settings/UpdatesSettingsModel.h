#pragma once

#include "ui/settings/SettingsServices.h"

#include <QColor>
#include <QObject>
#include <QPointer>

class AppState;

// The UPDATES & DATA card: the user's update check, the updater's
// automatic-install flag, the usage-data switch and the version of the media
// download tool with its update. The card keeps no value of its own. A build
// without an update feed offers neither the check nor the automatic install:
// the card says once that the package manager updates Wendle; one without
// an analytics address shows no usage-data switch but says it sends none.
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
    Q_PROPERTY(QString mediaToolVersion READ mediaToolVersion CONSTANT)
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
    // Read when the card is built: a tool installed meanwhile shows next time.
    QString mediaToolVersion() const { return m_mediaToolVersion; }
    QColor accentColor() const;

    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void updateMediaTool();

signals:
    void installAutomaticallyChanged();
    void sendUsageDataChanged();
    void accentColorChanged();

private:
    QPointer<AppState> m_state;
    SettingsServices m_services;
    QString m_mediaToolVersion;
};

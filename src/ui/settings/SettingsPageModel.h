#pragma once

#include "ui/settings/SettingsServices.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>

class AppState;

// The Settings page: which of its five tabs is shown, the request of other
// screens to open it on a tab, and the About tab's version and links. A page
// starts on "Speech" each time it is built.
class SettingsPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList tabs READ tabs CONSTANT)
    Q_PROPERTY(QString selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY accentColorChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(bool showsWhatsNew READ showsWhatsNew NOTIFY selectedTabChanged)

public:
    SettingsPageModel(AppState& state, SettingsServices services, QObject* parent = nullptr);

    static QStringList tabs();
    QString selectedTab() const { return m_selectedTab; }
    // Only the five labels select a tab; anything else is ignored.
    void setSelectedTab(const QString& tab);
    QColor accentColor() const;
    QString versionText() const;
    // Decided afresh each time the About tab is drawn.
    bool showsWhatsNew() const;

    Q_INVOKABLE void openWhatsNew();
    Q_INVOKABLE void rate();
    Q_INVOKABLE void openTutorials();

signals:
    void selectedTabChanged();
    void accentColorChanged();

private:
    // Moves to the tab another screen asked for and clears the request.
    void applyPendingFocus();

    QPointer<AppState> m_state;
    SettingsServices m_services;
    QString m_selectedTab;
};

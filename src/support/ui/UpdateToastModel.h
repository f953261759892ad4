/*
 * Declares the model behind the update toast for QML. Every property uses the single `changed`
 * signal as its notification, so one emit refreshes all bindings at once. The private status()
 * accessor supplies the UpdateStatus of the watched AppState. The callbacks and changelog address
 * the toast's actions may use arrive in Actions and are kept by value in m_actions.
 */
#pragma once

#include "base/records/StateEnums.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class AppState;

// What the update toast shows for the central state's update status, and
// its three actions. The changelog opens the site's "/changelog" page.
class UpdateToastModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(bool showsSpinner READ showsSpinner NOTIFY changed)
    Q_PROPERTY(bool showsClose READ showsClose NOTIFY changed)
    Q_PROPERTY(bool showsActions READ showsActions NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
public:
    struct Actions {
        std::function<void()> install;
        std::function<void()> dismiss;
        std::function<void()> dismissError;
        std::function<void(const QUrl&)> openUrl;
        QUrl changelogUrl;
    };

    UpdateToastModel(AppState* state, Actions actions, QObject* parent = nullptr);

    bool isVisible() const;
    QString kind() const;
    QString title() const;
    QString subtitle() const;
    double progress() const;
    QString percentText() const;
    bool showsSpinner() const;
    bool showsClose() const;
    bool showsActions() const;
    QString symbol() const;

    Q_INVOKABLE void install();
    Q_INVOKABLE void close();
    Q_INVOKABLE void openChangelog();

signals:
    void changed();

private:
    UpdateStatus status() const;

    // Guarded pointer: it reads as null once the AppState is destroyed, instead of dangling.
    QPointer<AppState> m_state;
    Actions m_actions;
};

#pragma once

#include "app/UserFacingError.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <optional>

class AppState;

// What a screen hands its error views: the error, the screen's retry if it
// has one, and the buttons each presentation shows. Pressing a button runs
// its fix action; the error itself stays until the screen clears it.
class UserFacingErrorPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY changed)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY changed)
    Q_PROPERTY(QVariantList bannerButtons READ bannerButtons NOTIFY changed)
    Q_PROPERTY(QVariantList panelButtons READ panelButtons NOTIFY changed)
    Q_PROPERTY(QVariantList alertButtons READ alertButtons NOTIFY changed)
    Q_PROPERTY(bool alertPresented READ alertPresented WRITE setAlertPresented NOTIFY alertPresentedChanged)
public:
    enum class Presentation { banner, panel, alert };

    explicit UserFacingErrorPresenter(AppState* appState, QObject* parent = nullptr);

    void setError(std::optional<UserFacingError> error);
    const std::optional<UserFacingError>& error() const { return m_error; }
    void setRetry(std::function<void()> retry);
    // Hands URLs to something other than the default browser (tests).
    void setUrlOpener(std::function<void(const QUrl&)> opener);

    bool hasError() const { return m_error.has_value(); }
    QString title() const;
    QString message() const;
    QString alertTitle() const;
    QString alertMessage() const;
    QVariantList bannerButtons() const;
    QVariantList panelButtons() const;
    QVariantList alertButtons() const;
    bool alertPresented() const { return m_alertPresented; }
    void setAlertPresented(bool presented);

    // Runs the button at `index` of a presentation; an alert closes after any button.
    void press(Presentation presentation, int index);
    Q_INVOKABLE void pressBanner(int index) { press(Presentation::banner, index); }
    Q_INVOKABLE void pressPanel(int index) { press(Presentation::panel, index); }
    Q_INVOKABLE void pressAlert(int index) { press(Presentation::alert, index); }

signals:
    void changed();
    void alertPresentedChanged();

private:
    QPointer<AppState> m_appState;
    std::optional<UserFacingError> m_error;
    std::function<void()> m_retry;
    std::function<void(const QUrl&)> m_openUrl;
    bool m_alertPresented = false;
};

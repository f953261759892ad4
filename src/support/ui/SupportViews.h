#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class AppState;
class QQmlContext;
class UpdateToastModel;
class WendleUserDriver;

// What the main window's QML reaches of this area as "Support": the update
// toast's model, a fresh model for each showing of the feedback page and of
// the release-notes and review sheets, and the actions the window takes
// around them. (The toast's model is a property here, as a context object
// named like the UpdateToast view would be shadowed by the view's type.)
class SupportViews : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* updateToast READ updateToast CONSTANT)
public:
    SupportViews(AppState& state, WendleUserDriver& driver, QString appVersion, QObject* parent = nullptr);
    ~SupportViews() override;

    void registerIn(QQmlContext* context);

    QObject* updateToast() const;

    // Each made for the view that passes itself, and owned by it.
    Q_INVOKABLE QObject* newFeedbackPage(QObject* view = nullptr);
    Q_INVOKABLE QObject* newReviewPrompt(QObject* view = nullptr);
    // None when this version has no release notes.
    Q_INVOKABLE QObject* newWhatsNew(QObject* view = nullptr);

    // The window's content was shown / the sheets went away.
    Q_INVOKABLE void checkWhatsNew();
    Q_INVOKABLE void whatsNewDismissed();
    Q_INVOKABLE void reviewSheetDismissed();
    Q_INVOKABLE void dismissReviewCard();

private:
    QPointer<AppState> m_state;
    WendleUserDriver& m_driver;
    QString m_appVersion;
    std::unique_ptr<UpdateToastModel> m_toast;
};

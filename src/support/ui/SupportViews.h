#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class AppState;
class QQmlContext;
class UpdateToastModel;
class WendleUserDriver;

// What the main window's QML reaches of this area: "UpdateToast" (the toast's
// model) and "Support", which makes a fresh model for each showing of the
// feedback page and of the release-notes and review sheets, with the
// actions the window takes around them.
class SupportViews : public QObject {
    Q_OBJECT
public:
    SupportViews(AppState& state, WendleUserDriver& driver, QString appVersion, QObject* parent = nullptr);
    ~SupportViews() override;

    void registerIn(QQmlContext* context);

    // Each made for the caller (QML owns it).
    Q_INVOKABLE QObject* newFeedbackPage();
    Q_INVOKABLE QObject* newReviewPrompt();
    // None when this version has no release notes.
    Q_INVOKABLE QObject* newWhatsNew();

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

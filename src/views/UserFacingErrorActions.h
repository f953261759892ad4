#pragma once

#include "app/UserFacingError.h"

#include <QPointer>

#include <functional>

class AppState;

// The one place a fix action is carried out: settings tabs are opened through
// the central state's focus and navigation flag, retry calls the screen's
// retry, and web addresses go to the default browser.
class UserFacingErrorActions {
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    UserFacingErrorActions(AppState* appState, std::function<void()> onRetry, UrlOpener openUrl = {});

    void perform(const FixAction& action) const;

    // The browser hand-off used when no opener is given.
    static void openInBrowser(const QUrl& url);

private:
    QPointer<AppState> m_appState;
    std::function<void()> m_onRetry;
    UrlOpener m_openUrl;
};

/*
 * Holds a screen's current error and retry callback, and gives QML their text plus button lists
 * for the banner, panel and alert. The lists come fresh from ErrorButtons on every read and again
 * on every press. An index from QML is therefore looked up in a list built the same way from the
 * same error and retry. A button with an action runs through a new UserFacingErrorActions made
 * from the stored state, retry and opener.
 */
#include "views/UserFacingErrorPresenter.h"

#include "app/AppState.h"
#include "views/ErrorButtons.h"
#include "views/UserFacingErrorActions.h"

#include <QVariantMap>

namespace {

// Each button becomes a map with "label", "primary" and "retryArrow". retryArrow marks a button
// with neither an action nor cancel, which press treats as retry.
QVariantList toVariant(const QList<ErrorButtons::Button>& buttons)
{
    QVariantList list;
    for (const ErrorButtons::Button& button : buttons) {
        list.append(QVariantMap{
            {QStringLiteral("label"), button.label},
            {QStringLiteral("primary"), button.style == ErrorButtons::Style::primary},
            // The panel's extra "Try Again" carries the retry arrow.
            {QStringLiteral("retryArrow"), !button.action && !button.cancel},
        });
    }
    return list;
}

}  // namespace

UserFacingErrorPresenter::UserFacingErrorPresenter(AppState* appState, QObject* parent)
    : QObject(parent)
    , m_appState(appState)
{
}

void UserFacingErrorPresenter::setError(std::optional<UserFacingError> error)
{
    m_error = std::move(error);
    emit changed();
}

void UserFacingErrorPresenter::setRetry(std::function<void()> retry)
{
    m_retry = std::move(retry);
    emit changed();
}

// Emits nothing, since no property shown to QML reads the opener.
void UserFacingErrorPresenter::setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }

QString UserFacingErrorPresenter::title() const { return m_error ? m_error->title : QString(); }
QString UserFacingErrorPresenter::message() const { return m_error ? m_error->message : QString(); }
QString UserFacingErrorPresenter::alertTitle() const { return ErrorButtons::alertTitle(m_error); }
QString UserFacingErrorPresenter::alertMessage() const { return ErrorButtons::alertMessage(m_error); }

QVariantList UserFacingErrorPresenter::bannerButtons() const
{
    return m_error ? toVariant(ErrorButtons::banner(*m_error, bool(m_retry))) : QVariantList();
}

QVariantList UserFacingErrorPresenter::panelButtons() const
{
    return m_error ? toVariant(ErrorButtons::panel(*m_error, bool(m_retry))) : QVariantList();
}

// Built even without an error, because ErrorButtons::alert takes the optional itself.
QVariantList UserFacingErrorPresenter::alertButtons() const
{
    return toVariant(ErrorButtons::alert(m_error, bool(m_retry)));
}

void UserFacingErrorPresenter::setAlertPresented(bool presented)
{
    if (presented == m_alertPresented)
        return;
    m_alertPresented = presented;
    emit alertPresentedChanged();
}

// The alert is marked closed before the index is checked, so even an out-of-range press dismisses
// it. Without an error, banner and panel have no buttons and any index returns. A cancel button
// does nothing more; a button with neither action nor cancel calls retry when one is set.
void UserFacingErrorPresenter::press(Presentation presentation, int index)
{
    QList<ErrorButtons::Button> buttons;
    switch (presentation) {
    case Presentation::banner:
        if (m_error)
            buttons = ErrorButtons::banner(*m_error, bool(m_retry));
        break;
    case Presentation::panel:
        if (m_error)
            buttons = ErrorButtons::panel(*m_error, bool(m_retry));
        break;
    case Presentation::alert:
        buttons = ErrorButtons::alert(m_error, bool(m_retry));
        setAlertPresented(false);
        break;
    }
    if (index < 0 || index >= buttons.size())
        return;
    const ErrorButtons::Button& button = buttons[index];
    if (button.action) {
        UserFacingErrorActions(m_appState, m_retry, m_openUrl).perform(*button.action);
    } else if (!button.cancel && m_retry) {
        m_retry();
    }
}

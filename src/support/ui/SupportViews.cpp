/*
 * Builds the QML-facing "Support" object that hands out the support area's view models and
 * forwards the window's sheet events to AppState. The update toast's model is made once, in the
 * constructor, with its actions bound to the user driver. The feedback, review and release-notes
 * models are created fresh on each request and handed to the requesting view. Each callback holds
 * AppState through a QPointer and does nothing once it is gone.
 */
#include "support/ui/SupportViews.h"

#include "views/ViewModelOwnership.h"
#include "app/AppState.h"
#include "support/ReviewPrompt.h"
#include "support/SupportEndpoints.h"
#include "support/WendleUserDriver.h"
#include "support/WhatsNew.h"
#include "support/ui/FeedbackPageModel.h"
#include "support/ui/ReviewPromptModel.h"
#include "support/ui/UpdateToastModel.h"
#include "support/ui/WhatsNewViewModel.h"

#include <QDesktopServices>
#include <QQmlContext>

namespace {

// A plain function, so it can be stored directly as the toast's and the release notes' openUrl
// action.
void openInBrowser(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace

SupportViews::SupportViews(AppState& state, WendleUserDriver& driver, QString appVersion, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_driver(driver)
    , m_appVersion(std::move(appVersion))
{
    UpdateToastModel::Actions actions;
    actions.install = [this] { m_driver.installUpdate(); };
    actions.dismiss = [this] { m_driver.dismissUpdate(); };
    actions.dismissError = [this] { m_driver.dismissError(); };
    actions.openUrl = &openInBrowser;
    // The changelog address is read once here. A later change to the endpoints does not reach the
    // toast.
    actions.changelogUrl = SupportEndpoints::current().changelogURL();
    m_toast = std::make_unique<UpdateToastModel>(&state, std::move(actions));
}

SupportViews::~SupportViews() = default;

void SupportViews::registerIn(QQmlContext* context)
{
    // The name "Support" is what the QML uses to reach this object.
    context->setContextProperty(QStringLiteral("Support"), this);
}

QObject* SupportViews::updateToast() const { return m_toast.get(); }

QObject* SupportViews::newFeedbackPage(QObject* view) { return ownedByView(new FeedbackPageModel(), view); }

QObject* SupportViews::newReviewPrompt(QObject* view)
{
    // The callbacks hold a QPointer rather than the model's own pointer, so a prompt that outlives
    // AppState does nothing when the user acts.
    QPointer<AppState> state = m_state;
    ReviewPromptModel::Actions actions;
    actions.onSubmit = [state](int rating, std::optional<QString> comment) {
        if (state)
            ReviewPrompt::submit(*state, rating, comment);
    };
    actions.onCancel = [state] {
        if (state)
            ReviewPrompt::cancel(*state);
    };
    actions.onClose = [state] {
        if (state)
            ReviewPrompt::close(*state);
    };
    // The comment limit comes from ReviewPrompt, so the prompt cuts comments to the same length
    // that ReviewPrompt::submit receives.
    return soleModelOfView(new ReviewPromptModel(std::move(actions), ReviewPrompt::maxCommentLength), view);
}

QObject* SupportViews::newWhatsNew(QObject* view)
{
    const std::optional<WhatsNewRelease> release = WhatsNew::release(m_appVersion);
    // Returns null, making no model, when WhatsNew has no release for this exact version,
    // including when the version is empty.
    if (!release)
        return nullptr;
    QPointer<AppState> state = m_state;
    WhatsNewViewModel::Actions actions;
    actions.onDismiss = [state] {
        // Closing through the view's own dismiss only hides the sheet. Marking the version as seen
        // is left to whatsNewDismissed.
        if (state)
            state->setShowWhatsNew(false);
    };
    actions.openUrl = &openInBrowser;
    return soleModelOfView(new WhatsNewViewModel(*release, std::move(actions)), view);
}

void SupportViews::checkWhatsNew()
{
    // Each of these window actions does nothing once AppState is gone.
    if (m_state)
        WhatsNew::checkWhatsNew(*m_state, m_appVersion);
}

void SupportViews::whatsNewDismissed()
{
    if (m_state)
        WhatsNew::sheetDismissed(*m_state, m_appVersion);
}

void SupportViews::reviewSheetDismissed()
{
    if (m_state)
        ReviewPrompt::sheetDismissed(*m_state);
}

void SupportViews::dismissReviewCard()
{
    if (m_state)
        ReviewPrompt::dismissCard(*m_state);
}

/*
 * Gives QML the factories for the first-run view models. Each flow is built fresh from the stored
 * state, shared permission checks, analytics and running version, then handed to the requesting
 * view through ownedByView. The model manager is fetched through the stored function on every
 * call, so a manager that appears later is picked up.
 */
#include "ui/onboarding/OnboardingViews.h"

#include "views/ViewModelOwnership.h"
#include "app/AppState.h"
#include "ui/onboarding/PermissionBannerModel.h"

#include <QQmlContext>

OnboardingViews::OnboardingViews(AppState& appState, std::shared_ptr<PermissionChecks> permissions,
                                 std::function<ModelManaging*()> models,
                                 OnboardingFlowModel::AnalyticsCapture analytics, QString runningVersion,
                                 QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_permissions(std::move(permissions))
    , m_models(std::move(models))
    , m_analytics(std::move(analytics))
    , m_runningVersion(std::move(runningVersion))
{
}

void OnboardingViews::registerIn(QQmlContext* context)
{
    context->setContextProperty(QStringLiteral("Onboarding"), this);
}

QObject* OnboardingViews::createFlow(QObject* view)
{
    // An empty lookup function, a null manager or a destroyed state gives QML null instead of a
    // flow.
    ModelManaging* models = m_models ? m_models() : nullptr;
    if (!m_appState || !models)
        return nullptr;
    auto* flow = new OnboardingFlowModel(*m_appState, m_permissions, *models, m_analytics);
    flow->setRunningVersion(m_runningVersion);
    return ownedByView(flow, view);
}

QObject* OnboardingViews::createBanner(QObject* view)
{
    // The banner needs only the permission checks, so it is always made.
    return ownedByView(new PermissionBannerModel(m_permissions), view);
}

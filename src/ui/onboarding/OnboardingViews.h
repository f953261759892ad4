#pragma once

#include "ui/onboarding/OnboardingFlowModel.h"

#include <QObject>

#include <memory>

class QQmlContext;

// What the first-run views reach from QML as "Onboarding": a fresh flow for
// each showing (a new flow starts at the first step), and the banner's model.
class OnboardingViews : public QObject {
    Q_OBJECT
public:
    OnboardingViews(AppState& appState, std::shared_ptr<PermissionChecks> permissions, std::function<ModelManaging*()> models,
                    OnboardingFlowModel::AnalyticsCapture analytics, QString runningVersion, QObject* parent = nullptr);

    void registerIn(QQmlContext* context);

    // The flow needs a model manager for its model step.
    Q_INVOKABLE bool canRunFlow() const { return m_models && m_models(); }
    // Owned by the QML engine once handed over; none without a model manager.
    Q_INVOKABLE QObject* createFlow(QObject* view);
    Q_INVOKABLE QObject* createBanner(QObject* view);

private:
    QPointer<AppState> m_appState;
    std::shared_ptr<PermissionChecks> m_permissions;
    std::function<ModelManaging*()> m_models;
    OnboardingFlowModel::AnalyticsCapture m_analytics;
    QString m_runningVersion;
};

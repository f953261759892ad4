#include "ui/onboarding/CommandPaletteViews.h"

#include "app/AppState.h"

#include <QQmlContext>
#include <QQmlEngine>

CommandPaletteViews::CommandPaletteViews(AppState& appState, CommandPaletteModel::AnalyticsCapture analytics,
                                         QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_analytics(std::move(analytics))
{
}

void CommandPaletteViews::registerIn(QQmlContext* context)
{
    context->setContextProperty(QStringLiteral("CommandPalette"), this);
}

QObject* CommandPaletteViews::createModel()
{
    if (!m_appState)
        return nullptr;
    auto* model = new CommandPaletteModel(*m_appState, m_analytics);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

void CommandPaletteViews::open(const QString& source)
{
    if (m_appState)
        CommandPaletteModel::open(*m_appState, m_analytics, source);
}

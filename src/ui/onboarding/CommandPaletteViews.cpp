/*
 * Exposes to QML one object named "CommandPalette" that creates a new CommandPaletteModel for each
 * opening of the sheet and can open the palette; both calls do nothing once AppState is gone.
 */
#include "ui/onboarding/CommandPaletteViews.h"

#include "views/ViewModelOwnership.h"
#include "app/AppState.h"

#include <QQmlContext>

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

QObject* CommandPaletteViews::createModel(QObject* view)
{
    if (!m_appState)
        return nullptr;
    // When AppState is gone the view gets null and no model.
    return ownedByView(new CommandPaletteModel(*m_appState, m_analytics), view);
}

void CommandPaletteViews::open(const QString& source)
{
    if (m_appState)
        CommandPaletteModel::open(*m_appState, m_analytics, source);
}

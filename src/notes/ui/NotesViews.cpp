/*
 * Gives QML one "Notes" object that creates a new NotesPageModel over the same AppState and
 * services for each view that asks.
 */
#include "notes/ui/NotesViews.h"

#include "views/ViewModelOwnership.h"

#include <QQmlContext>

NotesViews::NotesViews(AppState& state, NotesPageServices services, QObject* parent)
    : QObject(parent), m_state(state), m_services(std::move(services))
{
}

void NotesViews::registerIn(QQmlContext* context)
{
    context->setContextProperty(QStringLiteral("Notes"), this);
}

QObject* NotesViews::createPageModel(QObject* view)
{
    // Each call builds a fresh page model from a copy of the stored services and hands its
    // ownership to the view through ownedByView.
    return ownedByView(new NotesPageModel(m_state, m_services), view);
}

#include "notes/ui/NotesViews.h"

#include <QQmlContext>
#include <QQmlEngine>

NotesViews::NotesViews(AppState& state, NotesPageServices services, QObject* parent)
    : QObject(parent), m_state(state), m_services(std::move(services))
{
}

void NotesViews::registerIn(QQmlContext* context)
{
    context->setContextProperty(QStringLiteral("Notes"), this);
}

QObject* NotesViews::createPageModel()
{
    auto* model = new NotesPageModel(m_state, m_services);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

/*
 * Exposes the Meetings page factory to QML and keeps the session and file actions that outlive
 * each page model, built over one copy of the services.
 */
#include "meetings/ui/MeetingsViews.h"

#include "views/ViewModelOwnership.h"
#include "meetings/ui/MeetingFileActions.h"
#include "meetings/ui/MeetingSession.h"
#include "meetings/ui/MeetingsPage.h"

#include <QQmlContext>

// m_services is declared before the session and file actions, so they get the moved copy and not
// the emptied parameter.
MeetingsViews::MeetingsViews(AppState& state, MeetingsServices services, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_services(std::move(services))
    , m_session(std::make_unique<MeetingSession>(state, m_services))
    , m_files(std::make_unique<MeetingFileActions>(state, m_services))
{
}

MeetingsViews::~MeetingsViews() = default;

void MeetingsViews::registerIn(QQmlContext* context)
{
    context->setContextProperty(QStringLiteral("Meetings"), this);
}

QObject* MeetingsViews::createPageModel(QObject* view)
{
    // Each page gets the same services, session and file actions, which live as long as this
    // object.
    return ownedByView(new MeetingsPage(m_state, m_services, *m_session, *m_files), view);
}

#pragma once

#include "meetings/ui/MeetingsServices.h"

#include <QObject>

#include <memory>

class AppState;
class MeetingFileActions;
class MeetingSession;
class QQmlContext;

// What the Meetings page reaches from QML as "Meetings": a fresh page model
// each time the page is shown, over the session and file work that outlive it.
class MeetingsViews : public QObject {
    Q_OBJECT
public:
    MeetingsViews(AppState& state, MeetingsServices services, QObject* parent = nullptr);
    ~MeetingsViews() override;

    void registerIn(QQmlContext* context);

    // Owned by the QML engine once handed over.
    Q_INVOKABLE QObject* createPageModel(QObject* view);

    MeetingSession& session() const { return *m_session; }
    MeetingFileActions& files() const { return *m_files; }
    const MeetingsServices& services() const { return m_services; }

private:
    AppState& m_state;
    MeetingsServices m_services;
    std::unique_ptr<MeetingSession> m_session;
    std::unique_ptr<MeetingFileActions> m_files;
};

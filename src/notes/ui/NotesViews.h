#pragma once

#include "notes/ui/NotesPageModel.h"

#include <QObject>

class AppState;
class QQmlContext;

// What the notes page reaches from QML as "Notes": a fresh page model for
// each showing of the page, over the one AppState.
class NotesViews : public QObject {
    Q_OBJECT
public:
    NotesViews(AppState& state, NotesPageServices services, QObject* parent = nullptr);

    void registerIn(QQmlContext* context);

    // Owned by the QML engine once handed over.
    Q_INVOKABLE QObject* createPageModel(QObject* view);

private:
    AppState& m_state;
    NotesPageServices m_services;
};

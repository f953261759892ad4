#pragma once

#include "api/ui/APISettingsModel.h"

#include <QObject>
#include <QUrl>

class QQmlContext;

// What the API page reaches from QML as "LocalAPI": a fresh page model for
// each showing of the page, and whether the embedded explorer can run (its
// web engine is set up only by the app itself, before the application
// object exists).
class APIViews : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool explorerAvailable READ explorerAvailable CONSTANT)
    Q_PROPERTY(QUrl explorerView READ explorerView CONSTANT)
public:
    APIViews(APIPageServices services, bool explorerAvailable, QObject* parent = nullptr);

    void registerIn(QQmlContext* context);

    // Set once by the app after it set up the web engine, before its
    // application object existed; nothing else can.
    static void markWebEngineReady();
    static bool webEngineReady();
    bool explorerAvailable() const { return m_explorerAvailable; }
    // The explorer's own view, kept out of the shared module so that only
    // a process with the web engine set up ever loads it.
    QUrl explorerView() const { return QUrl(QStringLiteral("qrc:/wendle/api/APIExplorerView.qml")); }

    // Owned by the QML engine once handed over.
    Q_INVOKABLE QObject* createPageModel(QObject* view);

private:
    APIPageServices m_services;
    bool m_explorerAvailable;
};

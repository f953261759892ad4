/*
 * Hands QML a fresh APISettingsModel for each page showing, each built from copies of the same
 * services and owned by its view, and keeps a process-wide flag recording web engine setup.
 */
#include "api/ui/APIViews.h"

#include "views/ViewModelOwnership.h"

#include <QQmlContext>

APIViews::APIViews(APIPageServices services, bool explorerAvailable, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_explorerAvailable(explorerAvailable)
{
}

namespace {
bool engineReady = false;
}  // namespace

void APIViews::markWebEngineReady()
{
    engineReady = true;
}

bool APIViews::webEngineReady()
{
    return engineReady;
}

void APIViews::registerIn(QQmlContext* context)
{
    context->setContextProperty(QStringLiteral("LocalAPI"), this);
}

QObject* APIViews::createPageModel(QObject* view)
{
    return ownedByView(new APISettingsModel(m_services), view);
}

/*
 * Registers itself with QML as the "Research" context property and makes a page model on each
 * request. Each model uses the shared service factory and follows the current colour theme through
 * colorThemeChanged. A job asked for by openJob goes straight to the page on screen, or waits in
 * m_pendingJobId for the next page made.
 */
#include "research/ui/ResearchViews.h"

#include "views/ViewModelOwnership.h"

#include <QQmlContext>

#include <utility>

ResearchViews::ResearchViews(ResearchPageModel::ServiceFactory makeService, QObject* parent)
    : QObject(parent)
    , m_makeService(std::move(makeService))
{
}

void ResearchViews::registerIn(QQmlContext* context)
{
    context->setContextProperty(QStringLiteral("Research"), this);
}

void ResearchViews::setColorTheme(const QString& theme)
{
    if (theme == m_theme)
        return;
    m_theme = theme;
    emit colorThemeChanged(theme);
}

QObject* ResearchViews::createPageModel(QObject* view)
{
    auto* model = new ResearchPageModel(m_makeService);
    model->setColorTheme(m_theme);
    connect(this, &ResearchViews::colorThemeChanged, model, &ResearchPageModel::setColorTheme);
    ownedByView(model, view);
    if (!m_pendingJobId.isEmpty())
        model->setSelectedId(std::exchange(m_pendingJobId, QString()));
    // Only the latest model is remembered. As a QPointer, m_page reads null once that model is
    // destroyed.
    m_page = model;
    return model;
}

void ResearchViews::openJob(const QString& jobId)
{
    // A page on screen takes the job at once; otherwise the next page does.
    if (m_page && m_page->isShown()) {
        m_page->setSelectedId(jobId);
        return;
    }
    m_pendingJobId = jobId;
}

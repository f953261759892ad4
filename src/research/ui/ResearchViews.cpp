#include "research/ui/ResearchViews.h"

#include <QQmlContext>
#include <QQmlEngine>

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

QObject* ResearchViews::createPageModel()
{
    auto* model = new ResearchPageModel(m_makeService);
    model->setColorTheme(m_theme);
    connect(this, &ResearchViews::colorThemeChanged, model, &ResearchPageModel::setColorTheme);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

#pragma once

#include "research/ui/ResearchPageModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QQmlContext;

// What the research views reach from QML as "Research": a fresh page model
// for each showing of the page (a new page starts with a new service), and
// the inline Markdown of table cells.
class ResearchViews : public QObject {
    Q_OBJECT
public:
    explicit ResearchViews(ResearchPageModel::ServiceFactory makeService, QObject* parent = nullptr);

    void registerIn(QQmlContext* context);

    // The report colour follows the app's colour theme (its raw name).
    void setColorTheme(const QString& theme);

    // Owned by the QML engine once handed over. A job asked for while no
    // page was on screen is selected in the next page made.
    Q_INVOKABLE QObject* createPageModel(QObject* view = nullptr);
    // Selects a job on the page on screen, or on the next one made.
    void openJob(const QString& jobId);
    Q_INVOKABLE QString cellHtml(const QString& text) const { return ResearchPageModel::cellHtml(text); }

signals:
    void colorThemeChanged(const QString& theme);

private:
    ResearchPageModel::ServiceFactory m_makeService;
    QPointer<ResearchPageModel> m_page;
    QString m_pendingJobId;
    QString m_theme = QStringLiteral("ocean");
};

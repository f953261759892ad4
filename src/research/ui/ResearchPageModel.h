#pragma once

#include "research/ResearchJobService.h"

#include <QColor>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

// The research page's state: the goal being typed, the selection, the
// follow-up text, and the polling that keeps the job list current while the
// page is on screen. The service is made the first time the page shows; a
// configuration without a usable proxy address leaves the page unavailable.
class ResearchPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(QVariantList jobs READ jobs NOTIFY jobsChanged)
    Q_PROPERTY(QString connectionError READ connectionError NOTIFY connectionErrorChanged)
    Q_PROPERTY(QString selectedId READ selectedId WRITE setSelectedId NOTIFY selectionChanged)
    Q_PROPERTY(bool hasDetail READ hasDetail NOTIFY detailChanged)
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY detailChanged)
    Q_PROPERTY(QString newGoal READ newGoal WRITE setNewGoal NOTIFY newGoalChanged)
    Q_PROPERTY(QString followUpText READ followUpText WRITE setFollowUpText NOTIFY followUpTextChanged)
    Q_PROPERTY(QString actionError READ actionError NOTIFY actionErrorChanged)
    Q_PROPERTY(QColor reportColor READ reportColor NOTIFY reportColorChanged)
public:
    using ServiceFactory = std::function<std::unique_ptr<ResearchJobService>()>;
    static constexpr std::chrono::milliseconds defaultPollInterval{4000};

    explicit ResearchPageModel(ServiceFactory makeService, QObject* parent = nullptr);
    ~ResearchPageModel() override;

    bool available() const { return m_service != nullptr || !m_triedService; }
    QVariantList jobs() const;
    QString connectionError() const;
    QString selectedId() const { return m_selectedId; }
    void setSelectedId(const QString& id);
    bool hasDetail() const { return selectedJob() != nullptr; }
    QVariantMap detail() const;
    QString newGoal() const { return m_newGoal; }
    void setNewGoal(const QString& text);
    QString followUpText() const { return m_followUpText; }
    void setFollowUpText(const QString& text);
    QString actionError() const { return m_actionError; }
    QColor reportColor() const { return m_reportColor; }

    // The report colour for a colour theme's raw name.
    static QColor reportColorForTheme(const QString& theme);
    Q_INVOKABLE void setColorTheme(const QString& theme);

    // The page came on screen / left it: polling runs only in between.
    Q_INVOKABLE void pageShown();
    Q_INVOKABLE void pageHidden();
    bool isShown() const { return m_shown; }

    Q_INVOKABLE void startJob();
    Q_INVOKABLE void sendFollowUp();
    Q_INVOKABLE void cancelSelected();

    void setPollInterval(std::chrono::milliseconds interval) { m_pollTimer.setInterval(interval); }
    ResearchJobService* service() const { return m_service.get(); }

    // Texts shown for a job's state and cost.
    static QString statusText(ResearchJob::Status status);
    static QString statusTone(ResearchJob::Status status);
    static QString costText(double costUSD);
    static QVariantList blocksFor(const QString& report);
    // A table cell's inline Markdown as rich text; the raw text, escaped, when
    // it holds no Markdown.
    Q_INVOKABLE static QString cellHtml(const QString& text);

signals:
    void availableChanged();
    void jobsChanged();
    void connectionErrorChanged();
    void selectionChanged();
    void detailChanged();
    void newGoalChanged();
    void followUpTextChanged();
    void actionErrorChanged();
    void reportColorChanged();

private:
    const ResearchJob* selectedJob() const;
    void poll();
    void setActionError(const QString& text);
    QCoro::Task<void> runSubmit(QString goal);
    QCoro::Task<void> runFollowUp(QString id, QString text);
    QCoro::Task<void> runCancel(QString id);

    ServiceFactory m_makeService;
    std::unique_ptr<ResearchJobService> m_service;
    bool m_triedService = false;
    bool m_shown = false;
    quint64 m_showing = 0;  // counts showings, so a refresh of an earlier one schedules nothing
    QTimer m_pollTimer;
    QString m_selectedId;
    QString m_newGoal;
    QString m_followUpText;
    QString m_actionError;
    QColor m_reportColor;
};

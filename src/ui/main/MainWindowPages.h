#pragma once

#include "ui/main/ReprocessService.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AppState;
class DictationTextPasses;

// Makes the view models of the main window's own pages, each owned by the
// page view that asks (so it goes with the page), and holds what outlives a
// page: the reprocess service.
class MainWindowPages : public QObject {
    Q_OBJECT
public:
    explicit MainWindowPages(AppState& appState, QObject* parent = nullptr);
    ~MainWindowPages() override;

    Q_INVOKABLE QObject* createHome(QObject* page);
    Q_INVOKABLE QObject* createHistory(QObject* page);
    // The model and language badge above the pages, with its popover.
    Q_INVOKABLE QObject* createModelPicker(QObject* badge);

    ReprocessService& reprocess();
    // The app's analytics capture for reprocess events.
    void setAnalytics(ReprocessService::Analytics analytics);
    // Runs the speech-model set-up again (the set-up banner's Retry).
    void setRetryModelSetup(std::function<void()> retry) { m_retryModelSetup = std::move(retry); }
    // Records and reports the home page's review card being closed.
    void setDismissReviewCard(std::function<void()> dismiss) { m_dismissReviewCard = std::move(dismiss); }

private:
    QPointer<AppState> m_appState;
    std::unique_ptr<DictationTextPasses> m_passes;
    ReprocessService::Analytics m_analytics;
    std::function<void()> m_retryModelSetup;
    std::function<void()> m_dismissReviewCard;
    std::unique_ptr<ReprocessService> m_reprocess;
};

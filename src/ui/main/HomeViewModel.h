#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <memory>

class AppState;
class HeatMapViewModel;
class ModelSetupBannerViewModel;
class Scratchpad;

// The home page: greeting, the three statistics, the review card, the
// language warning, the shortcuts, the five latest dictations and the
// scratchpad. Everything is recomputed when the central state changes.
class HomeViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString greeting READ greeting NOTIFY changed)
    Q_PROPERTY(QString todayValue READ todayValue NOTIFY changed)
    Q_PROPERTY(QString todayDetail READ todayDetail NOTIFY changed)
    Q_PROPERTY(QString wordsValue READ wordsValue NOTIFY changed)
    Q_PROPERTY(QString wordsDetail READ wordsDetail NOTIFY changed)
    Q_PROPERTY(QString timeSavedValue READ timeSavedValue NOTIFY changed)
    Q_PROPERTY(bool showSetupBanner READ showSetupBanner NOTIFY changed)
    // The line under the greeting: whether dictation has a model to run on.
    Q_PROPERTY(QString readiness READ readiness NOTIFY changed)
    // The latest model or dictation failure, until dismissed; empty when none.
    Q_PROPERTY(QString errorNotice READ errorNotice NOTIFY changed)
    Q_PROPERTY(bool showReviewCard READ showReviewCard NOTIFY changed)
    Q_PROPERTY(QString languageWarning READ languageWarning NOTIFY changed)
    Q_PROPERTY(QString languageWarningAction READ languageWarningAction NOTIFY changed)
    Q_PROPERTY(QString pushToTalkBadge READ pushToTalkBadge NOTIFY changed)
    Q_PROPERTY(QString handsFreeBadge READ handsFreeBadge NOTIFY changed)
    Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY changed)
    Q_PROPERTY(QString scratchPlaceholder READ scratchPlaceholder NOTIFY changed)
    Q_PROPERTY(QVariantList recentRows READ recentRows NOTIFY changed)
    Q_PROPERTY(bool historyEmpty READ historyEmpty NOTIFY changed)
    Q_PROPERTY(bool historyCollapsed READ historyCollapsed NOTIFY historyCollapsedChanged)
    Q_PROPERTY(QObject* heatMap READ heatMapObject CONSTANT)
    Q_PROPERTY(QObject* scratchpad READ scratchpadObject CONSTANT)
    Q_PROPERTY(QObject* setupBanner READ setupBannerObject CONSTANT)
public:
    using Clock = std::function<QDateTime()>;
    struct Options {
        QString scratchpadPath;  // the standard file when empty
        Clock now;               // the system clock when empty
        Qt::DayOfWeek firstWeekday = Qt::Monday;
        std::function<void()> retryModelSetup;  // the set-up banner's Retry
        // The review card's close: records the dismissal and reports it.
        std::function<void()> dismissReviewCard;
    };

    HomeViewModel(AppState& appState, Options options, QObject* parent = nullptr);
    ~HomeViewModel() override;

    QString greeting() const;
    QString todayValue() const;
    QString todayDetail() const;
    QString wordsValue() const;
    QString wordsDetail() const;
    QString timeSavedValue() const;
    bool showSetupBanner() const;
    QString readiness() const;
    QString errorNotice() const;
    bool showReviewCard() const;
    QString languageWarning() const;
    QString languageWarningAction() const;
    QString pushToTalkBadge() const;
    QString handsFreeBadge() const;
    QString emptyHint() const;
    QString scratchPlaceholder() const;
    // The five newest dictations, newest first: {text, age}.
    QVariantList recentRows() const;
    bool historyEmpty() const;
    bool historyCollapsed() const;

    HeatMapViewModel& heatMap() const { return *m_heatMap; }
    Scratchpad& scratchpad() const { return *m_scratchpad; }
    QObject* heatMapObject() const;
    QObject* scratchpadObject() const;
    QObject* setupBannerObject() const;

    // Flips and stores the collapsed state of the recent-activity list.
    Q_INVOKABLE void toggleHistoryCollapsed();
    Q_INVOKABLE void viewAllHistory();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void rateReview();
    Q_INVOKABLE void dismissReview();
    // The notice's close: the failure is read and forgotten.
    Q_INVOKABLE void dismissErrorNotice();
    // The page came on screen / leaves it (scratchpad load and save).
    Q_INVOKABLE void pageShown();
    Q_INVOKABLE void pageHidden();

signals:
    void changed();
    void historyCollapsedChanged();

private:
    QDateTime now() const;

    QPointer<AppState> m_appState;
    Clock m_now;
    std::function<void()> m_dismissReviewCard;
    QTimer m_clock;  // the greeting, the ages and the heat-map's day move on
    std::unique_ptr<HeatMapViewModel> m_heatMap;
    std::unique_ptr<Scratchpad> m_scratchpad;
    std::unique_ptr<ModelSetupBannerViewModel> m_setupBanner;
};

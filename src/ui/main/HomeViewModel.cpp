/*
 * Builds the home page's view model: each property reads the central AppState on demand and
 * formats it through HomeStatistics, so nothing displayed is cached here. A long list of AppState
 * change signals, plus a one-minute timer, all funnel into the single `changed` signal, and the
 * view re-reads every property on it. The constructor also owns three children: a heat map fed by
 * the same clock, a scratchpad loaded and saved by pageShown and pageHidden, and a set-up banner
 * kept in step with AppState by one mirroring lambda. Every reader returns an empty value once
 * AppState is gone.
 */
#include "ui/main/HomeViewModel.h"

#include "app/AppState.h"
#include "app/SpeechReadiness.h"
#include "models/ui/ModelSetupBannerViewModel.h"
#include "overlay/ThemeColors.h"
#include "ui/main/HeatMapViewModel.h"
#include "ui/main/HistoryGroups.h"
#include "ui/main/HomeStatistics.h"
#include "ui/main/Scratchpad.h"

namespace {

// Store key for the recent-activity list's collapsed flag; an absent key reads as expanded.
const QString kCollapsedKey = QStringLiteral("homeHistoryCollapsed");

}  // namespace

// An empty `now` in the options falls back to the system clock, so tests can pin the time while
// the app uses the real one.
HomeViewModel::HomeViewModel(AppState& appState, Options options, QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_now(options.now ? std::move(options.now) : Clock([] { return QDateTime::currentDateTime(); }))
    , m_dismissReviewCard(std::move(options.dismissReviewCard))
{
    // The heat map asks this object's clock for today's local date, so an injected clock also
    // moves the heat map's notion of today.
    m_heatMap = std::make_unique<HeatMapViewModel>(appState, options.firstWeekday,
                                                   [this] { return now().toLocalTime().date(); });
    m_scratchpad = std::make_unique<Scratchpad>(appState.unsavedChanges(), options.scratchpadPath);

    // The set-up banner mirrors the central state and hands its dismissal back.
    m_setupBanner = std::make_unique<ModelSetupBannerViewModel>();
    // Copies the setup state, the push-to-talk key text and the theme tint into the banner. It
    // runs once right away and then on each of the four signals that can change one of those
    // inputs.
    const auto mirror = [this] {
        m_setupBanner->setState(m_appState->modelSetupState());
        m_setupBanner->setPushToTalkSymbols(HomeStatistics::pushToTalkKeys(*m_appState));
        m_setupBanner->setTint(ThemeColors::primaryColor(m_appState->colorTheme()));
    };
    mirror();
    connect(&appState, &AppState::modelSetupStateChanged, this, mirror);
    connect(&appState, &AppState::hotkeyConfigChanged, this, mirror);
    connect(&appState, &AppState::desktopShortcutKeysChanged, this, mirror);
    connect(&appState, &AppState::colorThemeChanged, this, mirror);
    // Dismissing the banner resets the central setup state to idle, which showSetupBanner then
    // reads as hidden.
    connect(m_setupBanner.get(), &ModelSetupBannerViewModel::resetRequested, this, [this] {
        if (m_appState)
            m_appState->setModelSetupState(ModelSetupState::idle());
    });
    // With no retry callback the banner's retry request is left unconnected.
    if (options.retryModelSetup)
        connect(m_setupBanner.get(), &ModelSetupBannerViewModel::retryRequested, this, options.retryModelSetup);

    // Whatever the page shows follows these.
    for (auto signal : {&AppState::transcriptionHistoryChanged, &AppState::totalWordsChanged,
                        &AppState::totalDurationSecondsChanged, &AppState::modelSetupStateChanged,
                        &AppState::loadingModelIdChanged, &AppState::loadedModelIdChanged,
                        &AppState::selectedLanguageChanged, &AppState::downloadedModelIdsChanged,
                        &AppState::hotkeyConfigChanged, &AppState::desktopShortcutKeysChanged,
                        &AppState::showWhatsNewChanged,
                        &AppState::reviewCardDismissedChanged, &AppState::lastReviewPromptDateChanged,
                        &AppState::lastReviewSubmittedDateChanged, &AppState::colorThemeChanged,
                        &AppState::lastErrorChanged})
        connect(&appState, signal, this, &HomeViewModel::changed);

    // Re-evaluates the time-dependent texts every minute: the greeting, the "5m ago" ages and the
    // heat map's current day. The heat map is refreshed before `changed` so the view reads the new
    // day.
    m_clock.setInterval(std::chrono::minutes(1));
    connect(&m_clock, &QTimer::timeout, this, [this] {
        m_heatMap->refresh();
        emit changed();
    });
    m_clock.start();
}

HomeViewModel::~HomeViewModel() = default;

QDateTime HomeViewModel::now() const { return m_now(); }

QObject* HomeViewModel::heatMapObject() const { return m_heatMap.get(); }
QObject* HomeViewModel::scratchpadObject() const { return m_scratchpad.get(); }
QObject* HomeViewModel::setupBannerObject() const { return m_setupBanner.get(); }

// Uses the local hour: 9 gives "Good morning", 14 gives "Good afternoon".
QString HomeViewModel::greeting() const { return HomeStatistics::greeting(now().toLocalTime().time().hour()); }

QString HomeViewModel::todayValue() const
{
    return m_appState ? QString::number(HomeStatistics::todayCount(m_appState->transcriptionHistory(), now())) : QString();
}

// Zero dictations today gives no detail, which becomes an empty string rather than "0 sessions".
QString HomeViewModel::todayDetail() const
{
    if (!m_appState)
        return {};
    return HomeStatistics::sessionsDetail(HomeStatistics::todayCount(m_appState->transcriptionHistory(), now()))
        .value_or(QString());
}

QString HomeViewModel::wordsValue() const
{
    return m_appState ? HomeStatistics::formattedWords(m_appState->totalWords()) : QString();
}

QString HomeViewModel::wordsDetail() const
{
    return m_appState ? HomeStatistics::wpmDetail(m_appState->averageWPM()).value_or(QString()) : QString();
}

QString HomeViewModel::timeSavedValue() const
{
    return m_appState ? HomeStatistics::formattedTimeSaved(m_appState->totalWords()) : QString();
}

bool HomeViewModel::showSetupBanner() const
{
    return m_appState && m_appState->modelSetupState().kind() != ModelSetupState::Kind::idle;
}

QString HomeViewModel::readiness() const
{
    if (!m_appState)
        return {};
    switch (speechReadiness(*m_appState)) {
    case SpeechReadiness::ready: return QStringLiteral("Your voice assistant is ready");
    case SpeechReadiness::settingUp: return QStringLiteral("Your speech model is being set up");
    // Appends the advice for the current state to the fixed first sentence.
    case SpeechReadiness::noModel: return QStringLiteral("No speech model is ready. ") + noSpeechModelAdvice(*m_appState);
    }
    return {};
}

QString HomeViewModel::errorNotice() const
{
    return m_appState ? m_appState->lastError().value_or(QString()) : QString();
}

bool HomeViewModel::showReviewCard() const { return m_appState && m_appState->shouldShowReviewCard(); }

// languageWarning and languageWarningAction each compute the warning separately. They always agree
// because both read the same state.
QString HomeViewModel::languageWarning() const
{
    if (!m_appState)
        return {};
    const auto warning = HomeStatistics::languageWarning(*m_appState);
    return warning ? warning->message : QString();
}

QString HomeViewModel::languageWarningAction() const
{
    if (!m_appState)
        return {};
    const auto warning = HomeStatistics::languageWarning(*m_appState);
    return warning ? warning->actionTitle : QString();
}

QString HomeViewModel::pushToTalkBadge() const
{
    return m_appState ? HomeStatistics::pushToTalkBadge(*m_appState) : QString();
}

QString HomeViewModel::handsFreeBadge() const
{
    return m_appState ? HomeStatistics::handsFreeBadge(*m_appState) : QString();
}

QString HomeViewModel::emptyHint() const
{
    return m_appState ? QStringLiteral("Hold ") + HomeStatistics::pushToTalkKeys(*m_appState) + QStringLiteral(" to start")
                      : QString();
}

QString HomeViewModel::scratchPlaceholder() const
{
    return m_appState ? QStringLiteral("Click here, then hold ") + HomeStatistics::pushToTalkKeys(*m_appState)
                            + QStringLiteral(" to start dictating...")
                      : QString();
}

// Walks the history from its last entry backwards and stops at five. With eight entries, rows come
// from the 8th, 7th, 6th, 5th and 4th, in that order. Every row's age is measured from one `now`
// read.
QVariantList HomeViewModel::recentRows() const
{
    QVariantList rows;
    if (!m_appState)
        return rows;
    const auto& history = m_appState->transcriptionHistory();
    const QDateTime current = now();
    for (auto it = history.crbegin(); it != history.crend() && rows.size() < 5; ++it) {
        rows.append(QVariantMap{
            {QStringLiteral("id"), it->id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("text"), HistoryGroups::rowText(*it)},
            {QStringLiteral("age"), HomeStatistics::relativeTime(it->timestamp, current)},
        });
    }
    return rows;
}

bool HomeViewModel::historyEmpty() const { return !m_appState || m_appState->transcriptionHistory().isEmpty(); }

bool HomeViewModel::historyCollapsed() const
{
    return m_appState && m_appState->store().storedBool(kCollapsedKey).value_or(false);
}

// The flag lives in the store rather than on `changed`, so it gets its own signal. It reads false
// when the key is absent, so the first toggle stores true.
void HomeViewModel::toggleHistoryCollapsed()
{
    if (!m_appState)
        return;
    m_appState->store().setBool(kCollapsedKey, !historyCollapsed());
    emit historyCollapsedChanged();
}

// Only raises the navigation flag; MainWindowNavigation picks it up, switches the page and clears
// it.
void HomeViewModel::viewAllHistory()
{
    if (m_appState)
        m_appState->setShouldNavigateToHistory(true);
}

void HomeViewModel::openSettings()
{
    if (m_appState)
        m_appState->setShouldNavigateToSettings(true);
}

void HomeViewModel::rateReview()
{
    if (m_appState)
        m_appState->setShowReviewPrompt(true);
}

// Dismissal is delegated entirely to the injected callback; without one, the close does nothing.
void HomeViewModel::dismissReview()
{
    if (m_dismissReviewCard)
        m_dismissReviewCard();
}

void HomeViewModel::dismissErrorNotice()
{
    if (m_appState)
        m_appState->setLastError(std::nullopt);
}

// The scratchpad loads when the page appears and saves at once when it leaves.
void HomeViewModel::pageShown() { m_scratchpad->load(); }

void HomeViewModel::pageHidden() { m_scratchpad->saveNow(); }

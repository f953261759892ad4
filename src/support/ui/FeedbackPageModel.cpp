/*
 * Holds the feedback form's fields, its submission state and the optional log-consent step, and
 * exposes them to the view through the properties declared in the header. Setters trim input to
 * its limits and emit formChanged and stateChanged so the view re-reads the derived properties.
 * submitFeedback either calls performSubmit at once or first reads the log on a pool thread and
 * parks the result in m_consent until sendWithLog, sendWithoutLog, cancelConsent or dismissConsent
 * takes it. performSubmit maps the service's answer onto State: success arms the reset timer that
 * clears the form, and rateLimited arms the repeating cooldown timer that returns to idle once the
 * service reports no wait left.
 */
#include "support/ui/FeedbackPageModel.h"

#include "base/WendleLog.h"
#include "support/StoredSecrets.h"
#include "support/ui/NotOfferedText.h"
#include "textproc/TextUnits.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QPointer>
#include <QThreadPool>

namespace {

// Shown for every failed send except a rate limit or a missing configuration, which performSubmit
// reports in their own way.
const QString sendFailedMessage = QStringLiteral("Couldn't send feedback. Check your internet connection and try again.");

}  // namespace

// The defaults the app runs with; tests can pass other Options to the constructor to stub the log
// and key readers or shorten the timers.
FeedbackPageModel::Options FeedbackPageModel::liveOptions()
{
    Options options;
    // The log's tail as WendleLog::tail returns it, 65536 being the amount passed to it.
    options.readLog = [] { return WendleLog::tail(65536); };
    options.loadSecrets = [] { return storedProviderKeys(); };
    return options;
}

// m_offered is read once here, so the page keeps showing or hiding the form for its whole life
// even if the configuration changes later.
FeedbackPageModel::FeedbackPageModel(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_offered(FeedbackService::isConfigured())
{
    // Only the reset timer is single-shot. The cooldown timer keeps repeating at m_options.tick
    // until its own handler stops it.
    m_resetTimer.setSingleShot(true);
    connect(&m_resetTimer, &QTimer::timeout, this, &FeedbackPageModel::resetForm);
    // Each tick re-reads the wait from the service instead of counting down locally, so the shown
    // time follows the service. At under one second left the timer stops and the state returns to
    // idle.
    connect(&m_cooldownTimer, &QTimer::timeout, this, [this] {
        m_cooldownRemaining = FeedbackService::remainingCooldownSeconds();
        if (m_cooldownRemaining < 1) {
            m_cooldownTimer.stop();
            setState(State::idle);
        }
        emit stateChanged();
    });
}

void FeedbackPageModel::setCategory(int category)
{
    // Out-of-range values are pulled to the nearest end, so 7 becomes 2 and -1 becomes 0.
    const auto next = FeedbackCategory(std::clamp(category, 0, 2));
    if (next == m_category)
        return;
    m_category = next;
    // Switching to a bug report turns the log switch back on, even if the user had turned it off
    // for another category.
    if (next == FeedbackCategory::bugReport)
        m_attachLog = true;
    emit formChanged();
    emit stateChanged();
}

void FeedbackPageModel::setFeedbackText(const QString& text)
{
    // Counted in graphemes, not UTF-16 units, so an emoji made of several code points counts as
    // one of the 2000.
    const QString kept = TextUnits::graphemeCount(text) > maxCharacters ? TextUnits::leftGraphemes(text, maxCharacters) : text;
    const bool changed = kept != m_feedbackText;
    m_feedbackText = kept;
    cancelResetIfNeeded();
    // The signals also fire when the text was cut but ends up equal to what was stored, so a view
    // still showing the longer text re-reads the cut one.
    if (changed || kept != text) {
        emit formChanged();
        emit stateChanged();
    }
}

void FeedbackPageModel::setEmail(const QString& email)
{
    const QString kept = TextUnits::graphemeCount(email) > FeedbackService::maxEmailLength
                             ? TextUnits::leftGraphemes(email, FeedbackService::maxEmailLength)
                             : email;
    const bool changed = kept != m_email;
    m_email = kept;
    cancelResetIfNeeded();
    if (changed || kept != email) {
        emit formChanged();
        emit stateChanged();
    }
}

void FeedbackPageModel::setAttachLog(bool on)
{
    if (on == m_attachLog)
        return;
    m_attachLog = on;
    emit formChanged();
}

QString FeedbackPageModel::counterText() const
{
    return QStringLiteral("%1/%2").arg(TextUnits::graphemeCount(m_feedbackText)).arg(maxCharacters);
}

// Warns from 1801 graphemes on, the last 200 before the 2000 limit.
bool FeedbackPageModel::counterWarning() const { return TextUnits::graphemeCount(m_feedbackText) > 1800; }

QString FeedbackPageModel::emailPlaceholder() const
{
    return isBugReport() ? QStringLiteral("Email (required so we can follow up on your bug)")
                         : QStringLiteral("Email (optional \u2014 if you'd like a reply)");
}

QString FeedbackPageModel::notOfferedText()
{
    return NotOfferedText::forSending(QStringLiteral("feedback"));
}

bool FeedbackPageModel::isSubmitDisabled() const
{
    // Text made only of whitespace counts as empty, matching the trimmed text that performSubmit
    // sends.
    if (!m_offered || m_feedbackText.trimmed().isEmpty())
        return true;
    if (m_state == State::submitting)
        return true;
    // An email is only required for bug reports. For other categories any email, even an invalid
    // one, does not block submitting.
    if (isBugReport() && !FeedbackService::isValidEmail(m_email))
        return true;
    return false;
}

QString FeedbackPageModel::submissionStateName() const
{
    switch (m_state) {
    case State::idle:
        return QStringLiteral("idle");
    case State::submitting:
        return QStringLiteral("submitting");
    case State::success:
        return QStringLiteral("success");
    case State::error:
        return QStringLiteral("error");
    case State::rateLimited:
        break;
    }
    // Reached for rateLimited and for any value outside the listed cases.
    return QStringLiteral("rateLimited");
}

QString FeedbackPageModel::statusText() const
{
    switch (m_state) {
    case State::idle:
    case State::submitting:
        return {};
    case State::success:
        return QStringLiteral("Thanks for your feedback!");
    case State::error:
        return m_errorMessage;
    case State::rateLimited:
        break;
    }
    // After a rate limit, the message changes to "submit again now" once the service reports less
    // than a second left. The tick handler then moves the state to idle as well.
    if (m_cooldownRemaining >= 1)
        return QStringLiteral("Please wait %1 before submitting again.").arg(cooldownFormatted(m_cooldownRemaining));
    return QStringLiteral("You can submit again now.");
}

QString FeedbackPageModel::cooldownFormatted(int seconds)
{
    // Minutes are not zero-padded and seconds are not padded, so 45 gives "45s" and 125 gives "2m
    // 5s".
    if (seconds < 60)
        return QStringLiteral("%1s").arg(seconds);
    return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
}

void FeedbackPageModel::submitFeedback()
{
    // A consent still waiting or a log read in progress blocks a second press. The state stays
    // idle while the log is read, so m_readingLog is the only guard during that time.
    if (isSubmitDisabled() || m_consent || m_readingLog)
        return;
    if (!isBugReport() || !m_attachLog) {
        setState(State::submitting);
        performSubmit(std::nullopt, {});
        return;
    }
    // The log and the keychain are read only now, and off the main thread.
    m_readingLog = true;
    QPointer<FeedbackPageModel> self(this);
    // The function objects are copied so the worker never reads m_options. self is a QPointer so
    // the reply can tell whether the model was destroyed while the read ran.
    const auto readLog = m_options.readLog;
    const auto loadSecrets = m_options.loadSecrets;
    QThreadPool::globalInstance()->start([self, readLog, loadSecrets] {
        std::optional<QString> log = readLog ? readLog() : std::nullopt;
        QStringList secrets;
        QString preview;
        if (log && !log->isEmpty()) {
            // Keys are only loaded when there is log text to redact.
            secrets = loadSecrets ? loadSecrets() : QStringList();
            preview = FeedbackService::logPreview(*log, secrets);
        }
        // Using qApp as the context with a queued connection runs the reply on the main thread,
        // where the model's members and signals may be touched.
        QMetaObject::invokeMethod(
            qApp,
            [self, log, secrets, preview] {
                if (!self)
                    return;
                self->m_readingLog = false;
                // A missing or empty log skips the consent step and submits without a log.
                if (!log || log->isEmpty()) {
                    self->setState(State::submitting);
                    self->performSubmit(std::nullopt, {});
                    return;
                }
                // The same key list used for the preview is kept, so "Send with log" clears
                // exactly what the user saw cleared.
                self->m_consent = PendingLogConsent{*log, preview, secrets};
                emit self->consentChanged();
            },
            Qt::QueuedConnection);
    });
}

std::optional<FeedbackPageModel::PendingLogConsent> FeedbackPageModel::takeConsent()
{
    // std::exchange leaves m_consent empty. The signal fires only if something was pending, so
    // repeated calls stay silent and return none.
    std::optional<PendingLogConsent> consent = std::exchange(m_consent, std::nullopt);
    if (consent)
        emit consentChanged();
    return consent;
}

void FeedbackPageModel::sendWithLog()
{
    // Does nothing when no consent is pending, for example after a second press.
    if (const std::optional<PendingLogConsent> consent = takeConsent()) {
        setState(State::submitting);
        performSubmit(consent->rawLog, consent->secrets);
    }
}

void FeedbackPageModel::sendWithoutLog()
{
    if (takeConsent()) {
        setState(State::submitting);
        performSubmit(std::nullopt, {});
    }
}

void FeedbackPageModel::cancelConsent()
{
    // The state is already idle while consent waits, so this setState mainly clears any error
    // message. dismissConsent leaves the state untouched.
    if (takeConsent())
        setState(State::idle);
}

void FeedbackPageModel::dismissConsent() { takeConsent(); }

void FeedbackPageModel::performSubmit(std::optional<QString> log, QStringList secrets)
{
    // An empty email is sent as none rather than as an empty string.
    const std::optional<QString> email = m_email.isEmpty() ? std::nullopt : std::optional<QString>(m_email);
    // The callback runs with this as its context once the service's task finishes, and calls
    // exactly one setState before submissionFinished.
    QCoro::connect(FeedbackService::submit(m_category, m_feedbackText.trimmed(), email, std::move(log), std::move(secrets)),
                   this, [this](const std::optional<FeedbackError>& failure) {
                       if (!failure) {
                           setState(State::success);
                           // The thanks stay up for resetDelay (3000 ms by default) before
                           // resetForm clears the form. Editing the text or email in between
                           // cancels that through cancelResetIfNeeded.
                           m_resetTimer.start(m_options.resetDelay);
                       } else if (failure->kind == FeedbackError::Kind::rateLimited) {
                           setState(State::rateLimited);
                           startCooldownTimer();
                       } else if (failure->kind == FeedbackError::Kind::invalidConfiguration) {
                           // A configuration failure shows the same wording as a build that offers
                           // no feedback at all.
                           setState(State::error, notOfferedText());
                       } else {
                           setState(State::error, sendFailedMessage);
                       }
                       emit submissionFinished();
                   });
}

void FeedbackPageModel::startCooldownTimer()
{
    // If the service already reports no wait, no timer starts and the state stays rateLimited,
    // with statusText saying the user may submit again.
    m_cooldownRemaining = FeedbackService::remainingCooldownSeconds();
    m_cooldownTimer.stop();
    if (m_cooldownRemaining > 0)
        m_cooldownTimer.start(m_options.tick);
    emit stateChanged();
}

void FeedbackPageModel::cancelResetIfNeeded()
{
    // Only typing during the thanks matters. The timer is stopped so the new text is not wiped,
    // and the state goes back to idle so submit is re-enabled.
    if (m_state != State::success)
        return;
    m_resetTimer.stop();
    setState(State::idle);
}

void FeedbackPageModel::resetForm()
{
    // Restores the field defaults, including the log switch being on. formChanged fires before
    // setState, so the view sees the cleared form before the idle state.
    m_category = FeedbackCategory::general;
    m_feedbackText.clear();
    m_email.clear();
    m_attachLog = true;
    emit formChanged();
    setState(State::idle);
}

void FeedbackPageModel::setState(State state, const QString& message)
{
    // The form is cleared only while the thanks still show: once another
    // submission has moved on, what the user typed stays.
    if (state != State::success)
        m_resetTimer.stop();
    m_state = state;
    // Every call replaces the message. Calls without one, for any state other than error, leave it
    // empty.
    m_errorMessage = message;
    emit stateChanged();
}

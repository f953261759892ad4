/*
 * Drives the four-step first-run flow: microphone, accessibility, model download and ready. A
 * PermissionReader reads the permissions once at construction and again on each tick of a poll
 * timer that runs only while the flow is shown. The first reading sets the starting state, and
 * later ones go through setPermissions, which moves the step on a short delay after a permission
 * turns on. moveTo tracks the current and furthest step and reports step views and skipped
 * permissions. shown and hidden report the start and any abandonment at most once each.
 */
#include "ui/onboarding/OnboardingFlowModel.h"
#include "app/AppState.h"
#include "base/WendleLog.h"
#include "dictation/records/HotkeyConfig.h"
#include "platform/permissions/PermissionChecks.h"
#include "platform/wayland/DisplaySession.h"
#include "platform/wayland/ShortcutBindingHelp.h"

namespace {

const QString microphone = QStringLiteral("microphone");
const QString accessibility = QStringLiteral("accessibility");
// Index of "ready", the last entry of stepNames.
constexpr int lastStep = 3;

}  // namespace

const QStringList& OnboardingFlowModel::stepNames()
{
    // Indexes match step numbers, so stepNames().at(step) needs step to be between 0 and 3.
    static const QStringList names{QStringLiteral("microphone"), QStringLiteral("accessibility"),
                                   QStringLiteral("model_download"), QStringLiteral("ready")};
    return names;
}

OnboardingFlowModel::OnboardingFlowModel(AppState& appState, std::shared_ptr<PermissionChecks> permissions,
                                         ModelManaging& models, AnalyticsCapture analytics, QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_permissions(permissions)
    , m_reader(std::move(permissions), PermissionReader::Blocked::skip)
    , m_analytics(analytics)
    , m_modelStep(std::make_unique<OnboardingModelStep>(appState, models, analytics))
{
    // Connected before the first read, so a reading delivered straight away is not missed.
    connect(&m_reader, &PermissionReader::readingsArrived, this, &OnboardingFlowModel::applyReadings);
    m_reader.read();
    m_pollTimer.setInterval(defaultPollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &OnboardingFlowModel::poll);
    connect(&appState, &AppState::hotkeyConfigChanged, this, &OnboardingFlowModel::hotkeysChanged);
}

OnboardingFlowModel::~OnboardingFlowModel()
{
    // Destruction while shown counts as leaving the flow, so an unfinished flow reports
    // abandonment here.
    hidden();
}

void OnboardingFlowModel::setTiming(std::chrono::milliseconds poll, std::chrono::milliseconds grantedDelay)
{
    m_pollTimer.setInterval(poll);
    m_grantedDelay = grantedDelay;
}

QString OnboardingFlowModel::accessibilityNote() const
{
    // Pure Wayland is checked before XWayland; its note ends with the binding help for the
    // detected desktop.
    if (m_permissions->isPureWayland())
        return QStringLiteral("This is a Wayland session: Wendle types into other apps through the compositor's "
                              "virtual keyboard, or through remote keyboard control that the desktop asks you to "
                              "allow once. Where the desktop offers no shortcut dialog of its own, bind a key "
                              "yourself. ")
               + wayland::shortcutBindingHelp(wayland::currentDesktop());
    if (m_permissions->isXWayland())
        return QStringLiteral("Pasting reaches X11 apps only in this Wayland session.");
    return {};
}

QStringList OnboardingFlowModel::accessibilityInstructions() const
{
    if (m_permissions->isPureWayland())
        return {
            QStringLiteral("Bind a key to Wendle's dictation command as described below, or confirm the shortcut "
                           "your desktop offers"),
            QStringLiteral("Allow remote keyboard control when your desktop asks, so Wendle can type for you"),
            QStringLiteral("Come back here — this page updates automatically"),
        };
    return {
        QStringLiteral("Click \"Allow Accessibility\" below"),
        QStringLiteral("Turn on assistive technologies in your desktop's accessibility settings if it asks"),
        QStringLiteral("Keep Wendle running in an X11 session so it can paste for you"),
        QStringLiteral("Come back here — this page updates automatically"),
    };
}

QVariantList OnboardingFlowModel::hotkeys() const
{
    QVariantList badges;
    if (!m_appState)
        return badges;
    const HotkeyConfig& config = m_appState->hotkeyConfig();
    auto badge = [](const HotkeyBinding& binding, const QString& caption) {
        return QVariantMap{{QStringLiteral("keys"), binding.symbols()},
                           {QStringLiteral("caption"), caption}};
    };
    // Push-to-talk always gets a badge; hands-free gets one only when it is configured.
    badges.append(badge(config.pushToTalk, QStringLiteral("Hold to talk")));
    if (config.handsFree)
        badges.append(badge(*config.handsFree, QStringLiteral("Hands-free mode")));
    return badges;
}

void OnboardingFlowModel::shown()
{
    // Repeated calls are ignored, and the start events go out only on this model's first showing,
    // so hiding and showing again reports no second start.
    if (m_shown)
        return;
    m_shown = true;
    m_pollTimer.start();
    if (!m_hasTrackedStart) {
        m_hasTrackedStart = true;
        WendleLog::log(QStringLiteral("[Onboarding] step 0: microphone"));
        capture(QStringLiteral("onboarding_started"));
        capture(QStringLiteral("onboarding_step_viewed"),
                {{QStringLiteral("step"), 0}, {QStringLiteral("step_name"), stepNames().at(0)}});
    }
}

void OnboardingFlowModel::hidden()
{
    if (!m_shown)
        return;
    m_shown = false;
    m_pollTimer.stop();
    // Completion is checked first, so the hidden() call made from finish() stops the timer and
    // reports nothing.
    if (!m_appState || m_appState->hasCompletedOnboarding() || m_hasTrackedAbandonment)
        return;
    m_hasTrackedAbandonment = true;
    // Reports m_furthestStep rather than the current step, so a user who went back from step 2 to
    // step 1 is reported at 2.
    capture(QStringLiteral("onboarding_abandoned"), {{QStringLiteral("last_step"), m_furthestStep},
                                                      {QStringLiteral("last_step_name"), stepNames().at(m_furthestStep)}});
}

void OnboardingFlowModel::poll()
{
    m_reader.read();
}

void OnboardingFlowModel::applyReadings(const PermissionReadings& readings)
{
    // Every reading after the first goes through setPermissions, which can move the flow on.
    if (m_permissionsKnown) {
        setPermissions(readings.microphoneGranted, readings.accessibilityTrusted);
        return;
    }
    // What was already granted when the flow opened shows as granted and
    // moves nothing.
    m_permissionsKnown = true;
    // Or-ed, so a microphone grant already taken from a request's answer survives a first reading
    // that arrives later.
    m_micGranted = m_micGranted || readings.microphoneGranted;
    m_accessibilityGranted = readings.accessibilityTrusted;
    emit permissionsChanged();
}

void OnboardingFlowModel::setPermissions(bool mic, bool accessibilityOn)
{
    // Computed before the fields change: only a change from off to on schedules a move, so a
    // microphone that was already on plus accessibility newly on schedules only the accessibility
    // move.
    const bool micTurnedOn = mic && !m_micGranted;
    const bool accessibilityTurnedOn = accessibilityOn && !m_accessibilityGranted;
    if (mic == m_micGranted && accessibilityOn == m_accessibilityGranted)
        return;
    m_micGranted = mic;
    m_accessibilityGranted = accessibilityOn;
    emit permissionsChanged();
    // The card shows its confirmation at once and moves on a moment later;
    // the call is not cancelled when the card goes.
    if (micTurnedOn)
        QTimer::singleShot(m_grantedDelay, this, &OnboardingFlowModel::onMicrophoneGranted);
    if (accessibilityTurnedOn)
        QTimer::singleShot(m_grantedDelay, this, &OnboardingFlowModel::onAccessibilityGranted);
}

void OnboardingFlowModel::onMicrophoneGranted()
{
    // Moves on only if the user is still on the microphone step when the delay ends; someone who
    // already pressed next stays where they are and no grant is reported.
    if (m_currentStep != 0)
        return;
    capture(QStringLiteral("onboarding_permission_granted"), {{QStringLiteral("permission_type"), microphone}});
    moveTo(1);
}

void OnboardingFlowModel::onAccessibilityGranted()
{
    if (m_currentStep != 1)
        return;
    capture(QStringLiteral("onboarding_permission_granted"), {{QStringLiteral("permission_type"), accessibility}});
    moveTo(2);
}

void OnboardingFlowModel::next()
{
    // next and back keep the step between 0 and lastStep.
    if (m_currentStep < lastStep)
        moveTo(m_currentStep + 1);
}

void OnboardingFlowModel::back()
{
    if (m_currentStep > 0)
        moveTo(m_currentStep - 1);
}

void OnboardingFlowModel::moveTo(int step)
{
    const int old = m_currentStep;
    if (step == old)
        return;
    m_currentStep = step;
    // The furthest step only ever grows, so going back does not lower it.
    m_furthestStep = std::max(m_furthestStep, step);
    WendleLog::log(QStringLiteral("[Onboarding] step %1: %2").arg(step).arg(stepNames().at(step)));
    // Only forward moves report a step view; going back is logged but not reported.
    if (step > old)
        capture(QStringLiteral("onboarding_step_viewed"),
                {{QStringLiteral("step"), step}, {QStringLiteral("step_name"), stepNames().at(step)}});
    // Leaving a permission step forward without its grant counts as skipping it: next() from step
    // 0 with the microphone off reports a microphone skip.
    if (old == 0 && step == 1 && !m_micGranted)
        capture(QStringLiteral("onboarding_permission_skipped"), {{QStringLiteral("permission_type"), microphone}});
    if (old == 1 && step == 2 && !m_accessibilityGranted)
        capture(QStringLiteral("onboarding_permission_skipped"), {{QStringLiteral("permission_type"), accessibility}});
    emit currentStepChanged();
}

void OnboardingFlowModel::requestMicrophone()
{
    // Reported once per model however often the button is pressed, while the request itself is
    // made every time.
    if (!m_micPermissionRequested) {
        m_micPermissionRequested = true;
        capture(QStringLiteral("onboarding_permission_requested"), {{QStringLiteral("permission_type"), microphone}});
    }
    // The answer may come after this model is destroyed; the QPointer turns it into a no-op.
    QPointer<OnboardingFlowModel> self(this);
    m_permissions->requestMicrophone([self](PermissionChecks::MicrophoneAnswer answer) {
        if (!self)
            return;
        // Without a device there is nothing to grant: the card says what is missing.
        const QString note = answer == PermissionChecks::MicrophoneAnswer::noMicrophone
                                 ? QStringLiteral("No microphone is connected. Connect one, then try again.")
                                 : QString();
        // Only a changed note is logged and signalled.
        if (note != self->m_microphoneNote) {
            self->m_microphoneNote = note;
            WendleLog::log(note.isEmpty() ? QStringLiteral("[Onboarding] microphone request answered")
                                          : QStringLiteral("[Onboarding] microphone request: no microphone connected"));
            emit self->microphoneNoteChanged();
        }
        // The answer sets the microphone state directly, and accessibility is passed through
        // unchanged.
        self->setPermissions(answer == PermissionChecks::MicrophoneAnswer::granted, self->m_accessibilityGranted);
    });
}

void OnboardingFlowModel::requestAccessibility()
{
    if (!m_accessibilityRequested) {
        m_accessibilityRequested = true;
        capture(QStringLiteral("onboarding_permission_requested"), {{QStringLiteral("permission_type"), accessibility}});
    }
    // The prompt is shown on every press; only the first one is reported.
    m_permissions->promptAccessibility();
}

void OnboardingFlowModel::revealApplication()
{
    m_permissions->revealApplication();
}

void OnboardingFlowModel::finish()
{
    if (!m_appState)
        return;
    // An empty running version is stored as no value rather than as an empty string.
    m_appState->setLastSeenWhatsNewVersion(m_runningVersion.isEmpty() ? std::nullopt
                                                                      : std::optional<QString>(m_runningVersion));
    // Set before hidden() runs, so leaving the flow here counts as completion and not as
    // abandonment.
    m_appState->setHasCompletedOnboarding(true);
    WendleLog::log(QStringLiteral("[Onboarding] completed"));
    capture(QStringLiteral("onboarding_completed"));
    hidden();
}

void OnboardingFlowModel::capture(const QString& event, const QVariantMap& properties)
{
    // With no capture set, events are dropped and the flow works without analytics.
    if (m_analytics)
        m_analytics(event, properties);
}

/*
 * Wires a live dictation controller to this desktop session: the recording capsule, the not-ready
 * toast, the session layer, screenshots and the accessibility check. Parts holds them all in an
 * order where each is built from those before it and the controller comes last. The constructor
 * then links the session's delivery reports to the capsule. After that the class forwards the
 * controller, commands and the shortcut binding.
 */
#include "shell/LiveDictation.h"

#include "app/AppState.h"
#include "base/WendleLog.h"
#include "shell/DictationSessionLayers.h"
#include "cloud/CloudTranscriptionError.h"
#include "dictation/AppStateDictationHost.h"
#include "dictation/AudioRecorder.h"
#include "dictation/DesktopShortcutBinding.h"
#include "dictation/DictationAudioStore.h"
#include "dictation/DictationController.h"
#include "dictation/TextprocDictationPasses.h"
#include "models/ui/ModelNotReadyToast.h"
#include "overlay/ThemeColors.h"
#include "overlay/ScreenshotCaptureService.h"
#include "overlay/ui/RecordingOverlay.h"
#include "platform/desktop/NotificationCenter.h"
#include "platform/permissions/LinuxPermissionChecks.h"
#include "support/TelemetryService.h"

#include <QPointer>

namespace {

// Where the toast cannot be placed (a Wayland session), the reason a
// dictation cannot start is a desktop notice; a newer one replaces it.
ModelNotReadyToast::Notify noticeThrough(NotificationCenter* notices)
{
    // No notification centre means an empty Notify.
    if (!notices)
        return {};
    // Guards a centre deleted while the toast still holds this function; the post is then dropped.
    QPointer<NotificationCenter> center(notices);
    return [center](const QString& message) {
        if (!center)
            return;
        UserNotification notice;
        notice.category = QStringLiteral("dictation-cannot-start");
        notice.title = QStringLiteral("Wendle");
        notice.body = message;
        // The identifier is fixed, so each new notice takes the place of the one before.
        notice.identifier = QStringLiteral("wendle-dictation-cannot-start");
        center->post(notice);
    };
}

// The recording capsule as the controller drives it, with the reasons a
// dictation cannot start in the not-ready toast rather than the capsule.
class CapsuleWithToast final : public DictationOverlay {
public:
    CapsuleWithToast(RecordingOverlay& capsule, ModelNotReadyToast& toast, std::function<QColor()> accent)
        : capsule_(capsule), toast_(toast), accent_(std::move(accent))
    {
    }
    void showPreparing() override { capsule_.showPreparing(); }
    void showRecording(const AudioRecording& recorder) override { capsule_.showRecording(recorder); }
    void showTranscribing() override { capsule_.showTranscribing(); }
    void showScreenshotThumbnail(const QImage& image) override { capsule_.showScreenshotThumbnail(image); }
    void showError(const QString& text, double dismissAfterSeconds) override
    {
        capsule_.showError(text, dismissAfterSeconds);
    }
    void hide() override { capsule_.hide(); }
    // The accent is read at each call, so a theme change shows on the next toast.
    void showToast(const QString& message) override { toast_.showToast(message, accent_()); }

private:
    RecordingOverlay& capsule_;
    ModelNotReadyToast& toast_;
    std::function<QColor()> accent_;
};

}  // namespace

struct LiveDictation::Parts {
    // Members are built in declaration order, so overlay and toast exist before capsule, and
    // session before screenshots. The controller is declared last, so it is destroyed first,
    // before the parts it refers to.
    Parts(AppState& state, NotificationCenter* notices)
        : host(state, &TelemetryService::capture)
        , overlay({[&state] { return state.colorTheme(); }, [&state] { return state.waveformStyle(); }})
        , toast(noticeThrough(notices))
        , capsule(overlay, toast, [&state] { return ThemeColors::primaryColor(state.colorTheme()); })
        , session(DictationSessionLayer::forCurrentSession(state))
        , screenshots(session->screenshots(overlay), ScreenshotCaptureService::defaultFolder())
    {
        // The capture button is offered only when the chosen platform takes screenshots on
        // request.
        if (screenshots.capturesOnRequest())
            overlay.offerRegionCapture([this] { screenshots.requestCapture(); });
    }

    AppStateDictationHost host;
    TextprocDictationPasses passes;
    RecordingOverlay overlay;
    ModelNotReadyToast toast;
    CapsuleWithToast capsule;
    std::unique_ptr<DictationSessionLayer> session;
    ScreenshotCaptureService screenshots;
    std::unique_ptr<DictationController> controller;
};

// Parented to the state, so the state's destruction also takes this object and its parts.
LiveDictation::LiveDictation(AppState& state, NotificationCenter* notices)
    : QObject(&state), parts_(std::make_unique<Parts>(state, notices))
{
    // The model manager is dereferenced below.
    Q_ASSERT(state.services().modelManager);
    // The callbacks below capture this reference. Parts lives on the heap for this object's whole
    // life, so it stays valid.
    Parts& p = *parts_;
    // A paste that could not be sent after the controller moved on: the
    // hint, unless a newer recording already has the overlay.
    p.session->hideOwnWindows = [&p] { p.overlay.hide(); };
    // True while the overlay is shown and preparing or recording, that is, while a newer dictation
    // holds it.
    const auto recording = [&p] {
        const auto state = p.overlay.presenter().state();
        return p.overlay.presenter().visibility() == OverlayPresenter::Visibility::shown
               && (state == OverlayPresenter::State::recording || state == OverlayPresenter::State::preparing);
    };
    // A late failure shows its hint for 3 seconds, unless a newer recording holds the capsule.
    p.session->onDeliveryFailed = [&p, recording](const QString& hint) {
        if (!recording())
            p.overlay.showError(hint, 3.0);
    };
    // A paste the target is slow to take: the capsule says so while it waits.
    p.session->onDeliveryWaiting = [&p, recording](bool waiting) {
        // When the wait ends, the capsule is hidden only if it still shows the pasting state, so a
        // recording that took over in between is left alone.
        if (waiting && !recording())
            p.overlay.showPasting();
        else if (!waiting && p.overlay.presenter().state() == OverlayPresenter::State::pasting)
            p.overlay.hide();
    };
    p.controller = std::make_unique<DictationController>(
        DictationServices{p.host, *state.services().modelManager, p.passes, p.capsule, p.screenshots,
                          p.session->delivery(), DictationAudioStore::shared(), &cloudFailureText,
                          [](QObject* context, std::function<void(const AccessibilityReading&)> done) {
                              // The check's two values are packed into one reading for the
                              // controller.
                              LinuxPermissionChecks::lookAtAccessibility(
                                  context, [done](bool trusted, const QString& detail) {
                                      done(AccessibilityReading{trusted, detail});
                                  });
                          }},
        std::make_unique<AudioRecorder>(), p.session->takeShortcuts(),
        DictationController::Options{}, this);  // parented, so the app delegate never adopts what the parts own
    WendleLog::log(QStringLiteral("DictationController ready"));
}

LiveDictation::~LiveDictation() = default;

DictationController& LiveDictation::controller() { return *parts_->controller; }

void LiveDictation::handleCommand(const QString& command)
{
    // The layer answers false when it has no shortcut manager or the manager declines the command.
    if (!parts_->session->handleCommand(command))
        WendleLog::log(QStringLiteral("Command \"") + command
                       + QStringLiteral("\" ignored \u2014 this session takes its shortcuts from the keyboard"));
}

std::optional<DesktopShortcutBinding> LiveDictation::desktopShortcutBinding() const
{
    return parts_->session->desktopShortcutBinding();
}

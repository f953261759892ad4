/*
 * Builds the running app's dictation controller and keeps, in one Parts object, every service it
 * is handed by reference: the host over the central state, the text passes, the overlay, the
 * screenshot service and the injector. The controller also gets its own recorder and shortcut
 * manager, and the injector's late paste failures are routed to the overlay.
 */
#include "app/shell/LiveDictation.h"

#include "app/AppState.h"
#include "app/WendleLog.h"
#include "dictation/AppStateDictationHost.h"
#include "dictation/AudioRecorder.h"
#include "dictation/DictationAudioStore.h"
#include "dictation/DictationController.h"
#include "dictation/HotkeyManager.h"
#include "dictation/TextprocDictationPasses.h"
#include "dictation/X11ShortcutBackend.h"
#include "overlay/LiveInjectionPorts.h"
#include "overlay/TextInjector.h"
#include "overlay/ScreenshotCaptureService.h"
#include "overlay/ui/RecordingOverlay.h"
#include "overlay/ui/RegionSelectionWindow.h"
#include "platform/x11/XTestInput.h"
#include "support/TelemetryService.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

// Selection windows forward clicks to the XTestInput captured by reference, so `clicks` must
// outlive the returned platform.
ScreenshotCaptureService::Platform screenshotPlatform(x11::XTestInput& clicks)
{
    return {
        [&clicks] {
            return std::make_unique<RegionSelectionWindowSelector>(
                [&clicks](int button, QPoint position, unsigned modifiers) {
                    clicks.postClick(button, position.x(), position.y(), modifiers);
                });
        },
        [](const QRect& region) {
            // Without a primary screen the capture gives a null image rather than failing.
            QScreen* screen = QGuiApplication::primaryScreen();
            return screen ? screen->grabWindow(0, region.x(), region.y(), region.width(), region.height()).toImage()
                          : QImage();
        },
    };
}

}  // namespace

struct LiveDictation::Parts {
    // The initialisers use fields declared earlier (clicks for screenshots, clipboard and desktop
    // for injector), so the field order below must stay as it is.
    explicit Parts(AppState& state)
        : host(state, &TelemetryService::capture)
        , overlay({[&state] { return state.colorTheme(); }, [&state] { return state.waveformStyle(); }})
        , screenshots(screenshotPlatform(clicks), ScreenshotCaptureService::defaultFolder())
        , injector(clipboard, desktop)
    {
    }

    AppStateDictationHost host;
    TextprocDictationPasses passes;
    RecordingOverlay overlay;
    x11::XTestInput clicks;
    ScreenshotCaptureService screenshots;
    QtInjectionClipboard clipboard;
    LiveInjectionDesktop desktop;
    TextInjector injector;
    // Declared last, so it is destroyed first, before the services it holds references to.
    std::unique_ptr<DictationController> controller;
};

// Parented to the central state, so it is deleted with it.
LiveDictation::LiveDictation(AppState& state) : QObject(&state), parts_(std::make_unique<Parts>(state))
{
    Q_ASSERT(state.services().modelManager);
    Parts& p = *parts_;
    // A paste that could not be sent after the controller moved on: the
    // hint, unless a newer recording already has the overlay.
    p.injector.onPasteFailed = [&p](const QString& hint) {
        const auto state = p.overlay.presenter().state();
        // Busy means the overlay is shown and recording or preparing; a hint then would cover the
        // newer recording.
        const bool busy = p.overlay.presenter().visibility() == OverlayPresenter::Visibility::shown
                          && (state == OverlayPresenter::State::recording || state == OverlayPresenter::State::preparing);
        if (!busy)
            p.overlay.showError(hint, 3.0);
    };
    p.controller = std::make_unique<DictationController>(
        DictationServices{p.host, *state.services().modelManager, p.passes, p.overlay, p.screenshots, p.injector,
                          DictationAudioStore::shared()},
        std::make_unique<AudioRecorder>(), std::make_unique<HotkeyManager>(std::make_unique<X11ShortcutBackend>()),
        DictationController::Options{}, this);  // parented, so the app delegate never adopts what the parts own
    WendleLog::log(QStringLiteral("DictationController ready"));
}

// Defined here, where Parts is a complete type, as the unique_ptr's deleter needs.
LiveDictation::~LiveDictation() = default;

DictationController& LiveDictation::controller() { return *parts_->controller; }

/*
 * Supplies the two desktop-specific layers dictation runs on, and the factory that picks one from
 * the platform Qt runs on. Each layer builds its text delivery up front, hands a shortcut matcher
 * to its caller through takeShortcuts(), and keeps a raw pointer to it so later command-line
 * commands can be forwarded. The delivery's failure and waiting reports are relayed to the
 * callbacks on the base class. The Wayland layer also negotiates typing and shortcuts with desktop
 * portals and writes what they report into the central state.
 */
#include "shell/DictationSessionLayers.h"

#include "app/AppState.h"
#include "base/WendleLog.h"
#include "dictation/DesktopShortcutBinding.h"
#include "dictation/HotkeyManager.h"
#include "dictation/SessionShortcutManager.h"
#include "dictation/X11ShortcutBackend.h"
#include "overlay/LiveInjectionPorts.h"
#include "overlay/LiveTextTyping.h"
#include "overlay/TextInjector.h"
#include "overlay/TypedTextDelivery.h"
#include "overlay/ui/RecordingOverlay.h"
#include "overlay/ui/RegionSelectionLayer.h"
#include "platform/wayland/DisplaySession.h"
#include "platform/wayland/GlobalShortcutsPortal.h"
#include "platform/wayland/ScreenshotPortal.h"
#include "platform/x11/XTestInput.h"

#include <QPointer>

namespace {

// Key in the state's store for the RemoteDesktop portal's restore token. It is saved when issued
// and handed back on the next start.
const QString restoreTokenKey = QStringLiteral("remoteDesktopRestoreToken");

// X11: the shortcuts are grabbed from the X server, the text is pasted with
// the paste chord and the user's clipboard put back.
class X11Layer final : public DictationSessionLayer {
public:
    // injector_ is built from clipboard_ and desktop_, which are declared before it and so already
    // constructed.
    explicit X11Layer(QObject* parent) : DictationSessionLayer(parent), injector_(clipboard_, desktop_)
    {
        // The injector's reports are relayed to whatever the owner set on the base class; an unset
        // callback drops them.
        injector_.onPasteFailed = [this](const QString& hint) {
            if (onDeliveryFailed)
                onDeliveryFailed(hint);
        };
        injector_.onWaitingForTarget = [this](bool waiting) {
            if (onDeliveryWaiting)
                onDeliveryWaiting(waiting);
        };
    }
    TextDelivery& delivery() override { return injector_; }
    std::unique_ptr<HotkeyManaging> takeShortcuts() override
    {
        // Ownership goes to the caller. The raw pointer kept here is what handleCommand uses;
        // before the first call it is null and commands answer false.
        auto manager = std::make_unique<HotkeyManager>(std::make_unique<X11ShortcutBackend>());
        shortcuts_ = manager.get();
        return manager;
    }
    // A key bound in the window manager to `wendle --toggle-dictation` works
    // as it does on Wayland, beside the shortcuts grabbed here.
    bool handleCommand(const QString& command) override { return shortcuts_ && shortcuts_->handleCommand(command); }
    // X11 grabs the keys itself, so there is no desktop binding to show.
    std::optional<DesktopShortcutBinding> desktopShortcutBinding() const override { return std::nullopt; }

    // A drag anywhere on the screen: a layer over it takes the pointer, the
    // region is grabbed from the X server, other clicks are replayed below.
    ScreenshotCaptureService::Platform screenshots(RecordingOverlay& capsule) override
    {
        // The first member builds a full-screen selector. Clicks it does not use are reposted
        // through XTest at the same position with the same modifiers, and the capsule is raised,
        // measured and stepped aside through the callbacks. The capsule is captured by reference,
        // so it must outlive every selector made.
        return {
            [this, &capsule] {
                return std::make_unique<RegionSelectionLayerSelector>(
                    [this](int button, QPoint position, unsigned modifiers) {
                        clicks_.postClick(button, position.x(), position.y(), modifiers);
                    },
                    RegionSelectionLayer::OwnWindow{
                        [&capsule] { capsule.raise(); },
                        [&capsule] { return capsule.screenGeometry(); },
                        [&capsule](bool aside) { capsule.setSteppedAside(aside); },
                    });
            },
            &RegionSelectionLayer::grab,
            {},
        };
    }

private:
    QtInjectionClipboard clipboard_;
    LiveInjectionDesktop desktop_;
    TextInjector injector_;
    x11::XTestInput clicks_;
    // Set by takeShortcuts; handleCommand checks it for null.
    HotkeyManager* shortcuts_ = nullptr;  // owned by the dictation controller
};

// Wayland: the desktop reports the shortcuts (its GlobalShortcuts portal, or
// keys the user bound to Wendle's commands), and the text is typed through
// the compositor's virtual keyboard or the RemoteDesktop portal's.
class WaylandLayer final : public DictationSessionLayer {
public:
    // Typing is chosen first because the delivery below is built on *typing_ and would otherwise
    // read a null pointer.
    WaylandLayer(AppState& state, QObject* parent) : DictationSessionLayer(parent), state_(state)
    {
        chooseTyping();
        delivery_ = std::make_unique<TypedTextDelivery>(clipboard_, *typing_);
        delivery_->onTypingFailed = [this](const QString& hint) {
            if (onDeliveryFailed)
                onDeliveryFailed(hint);
        };
        // Before typing, the delivery asks Wendle's own focused windows to step aside so the keys
        // reach the user's target.
        delivery_->yieldFocus = [this] {
            if (hideOwnWindows)
                hideOwnWindows();
        };
    }

    TextDelivery& delivery() override { return *delivery_; }

    std::unique_ptr<HotkeyManaging> takeShortcuts() override
    {
        // shortcuts_ is set before bindPortalShortcuts runs, because that method guards the
        // manager it is handed.
        auto manager = std::make_unique<SessionShortcutManager>();
        shortcuts_ = manager.get();
        // The pages name the keys the desktop reports, not the app's own.
        state_.setDesktopShortcutKeys(DesktopShortcutKeys{});
        if (wayland::GlobalShortcutsPortal::offered())
            bindPortalShortcuts();
        else
            WendleLog::log(QStringLiteral("Shortcuts: no GlobalShortcuts portal \u2014 bind keys to `wendle "
                                          "--toggle-dictation` in the desktop's keyboard settings"));
        return manager;
    }

    bool handleCommand(const QString& command) override
    {
        // Null until takeShortcuts has run, and then the command is refused.
        if (!shortcuts_)
            return false;
        return shortcuts_->handleCommand(command);
    }

    std::optional<DesktopShortcutBinding> desktopShortcutBinding() const override
    {
        // portal_ is null when the portal was not offered or takeShortcuts has not run yet; the
        // binding then carries a null portal.
        return DesktopShortcutBinding{portal_.get(), wayland::currentDesktop()};
    }

    // A client can neither read the screen nor take the pointer over other
    // windows: the user asks from the capsule and the desktop's Screenshot
    // portal lets them pick the region in its own view.
    ScreenshotCaptureService::Platform screenshots(RecordingOverlay&) override
    {
        // Without the portal an empty Platform is returned.
        if (!wayland::screenshot_portal::offered()) {
            WendleLog::log(QStringLiteral("Screenshots: no Screenshot portal — no region screenshots"));
            return {};
        }
        WendleLog::log(QStringLiteral("Screenshots: the desktop's Screenshot portal"));
        // Only the third member is filled: the portal does the picking, so no selector or grab
        // function is given.
        return {{}, {}, [](QObject* context, std::function<void(const PickedRegion&)> done) {
                    wayland::screenshot_portal::pick(context, std::move(done));
                }};
    }

private:
    void chooseTyping()
    {
        // Cases by the variable: "portal" skips straight to RemoteDesktop. Otherwise the virtual
        // keyboard is kept when it is available, when "virtual-keyboard" is asked for, or when no
        // RemoteDesktop portal exists. For example, with the variable unset, no virtual keyboard
        // and the portal offered, the portal is used.
        const QString wanted = qEnvironmentVariable("WENDLE_WAYLAND_TYPING");
        if (wanted != QLatin1String("portal")) {
            auto keyboard = std::make_unique<VirtualKeyboardTyping>();
            if (keyboard->isAvailable() || wanted == QLatin1String("virtual-keyboard")
                || !wayland::RemoteDesktopKeyboard::offered()) {
                WendleLog::log(keyboard->isAvailable()
                                   ? QStringLiteral("Typing: the compositor's virtual keyboard")
                                   : QStringLiteral("Typing: no virtual keyboard and no RemoteDesktop portal \u2014 "
                                                    "dictations stay on the clipboard"));
                // An unavailable virtual keyboard is still kept when nothing better exists; the
                // log above then notes that text stays on the clipboard.
                typing_ = std::move(keyboard);
                return;
            }
        }
        auto portal = std::make_unique<RemoteDesktopTyping>();
        wayland::RemoteDesktopKeyboard& keyboard = portal->keyboard();
        // Connected before start() so a token issued during start-up is stored. With the layer as
        // context, the connections end with it.
        QObject::connect(&keyboard, &wayland::RemoteDesktopKeyboard::restoreTokenIssued, this,
                         [this](const QString& token) { state_.store().setString(restoreTokenKey, token); });
        QObject::connect(&keyboard, &wayland::RemoteDesktopKeyboard::stateChanged, this,
                         [](wayland::RemoteDesktopKeyboard::State state) {
                             if (state == wayland::RemoteDesktopKeyboard::State::ready)
                                 WendleLog::log(QStringLiteral("Typing: the RemoteDesktop portal's keyboard is ready"));
                             else if (state == wayland::RemoteDesktopKeyboard::State::refused)
                                 WendleLog::log(QStringLiteral("Typing: the desktop refused remote keyboard control"));
                         });
        // A missing stored token starts the portal with an empty string.
        keyboard.start(state_.store().string(restoreTokenKey).value_or(QString()));
        typing_ = std::move(portal);
    }

    void bindPortalShortcuts()
    {
        portal_ = std::make_unique<wayland::GlobalShortcutsPortal>();
        // The manager belongs to the dictation controller. The QPointer turns a deleted manager
        // into a no-op rather than a dangling call.
        QPointer<SessionShortcutManager> manager(shortcuts_);
        QObject::connect(portal_.get(), &wayland::GlobalShortcutsPortal::activated, this, [manager](const QString& id) {
            // Any id other than hands-free counts as a push-to-talk press.
            if (manager)
                manager->press(id == portal_shortcut::handsFree ? SessionShortcutManager::Slot::handsFree
                                                                : SessionShortcutManager::Slot::pushToTalk,
                               QStringLiteral("portal"));
        });
        QObject::connect(portal_.get(), &wayland::GlobalShortcutsPortal::deactivated, this,
                         [manager](const QString& id) {
                             // Only push-to-talk reacts to release; hands-free starts and stops on
                             // presses alone.
                             if (manager && id == portal_shortcut::pushToTalk)
                                 manager->release(SessionShortcutManager::Slot::pushToTalk, QStringLiteral("portal"));
                         });
        QObject::connect(portal_.get(), &wayland::GlobalShortcutsPortal::bindFinished, this,
                         [this](bool ok, const QString& error) {
            WendleLog::log(ok ? QStringLiteral("Shortcuts: bound through the GlobalShortcuts portal:") + triggerList()
                              : QStringLiteral("Shortcuts: the desktop refused to bind the shortcuts ") + error);
        });
        QObject::connect(portal_.get(), &wayland::GlobalShortcutsPortal::triggersChanged, this, [this] {
            WendleLog::log(QStringLiteral("Shortcuts: the desktop binds") + triggerList());
            const auto triggers = portal_->triggers();
            // An id the portal has no trigger for reads as an empty string.
            state_.setDesktopShortcutKeys(DesktopShortcutKeys{triggers.value(portal_shortcut::pushToTalk),
                                                              triggers.value(portal_shortcut::handsFree)});
        });
        // Both shortcuts are requested with a description and an empty preferred trigger, leaving
        // the keys to the desktop.
        portal_->bind({{portal_shortcut::pushToTalk, QStringLiteral("Hold to dictate"), QString()},
                       {portal_shortcut::handsFree, QStringLiteral("Start or stop hands-free dictation"), QString()}});
    }

    // " push-to-talk=Ctrl+Alt+D hands-free=Ctrl+Alt+H", for the log.
    QString triggerList() const
    {
        // Each entry adds a leading space and "id=trigger"; with no triggers the result is empty.
        QString list;
        const auto triggers = portal_->triggers();
        for (auto it = triggers.cbegin(); it != triggers.cend(); ++it)
            list += QLatin1Char(' ') + it.key() + QLatin1Char('=') + it.value();
        return list;
    }

    AppState& state_;
    QtInjectionClipboard clipboard_;
    std::unique_ptr<TextTyping> typing_;
    std::unique_ptr<TypedTextDelivery> delivery_;
    std::unique_ptr<wayland::GlobalShortcutsPortal> portal_;
    SessionShortcutManager* shortcuts_ = nullptr;  // owned by the dictation controller
};

}  // namespace

std::unique_ptr<DictationSessionLayer> DictationSessionLayer::forCurrentSession(AppState& state)
{
    // A native Wayland client gets the portal-based layer; any other platform gets the X11 one.
    // Neither has a Qt parent; the returned pointer owns it.
    if (wayland::isNativeWaylandClient()) {
        WendleLog::log(QStringLiteral("Session: Wayland (") + wayland::currentDesktop() + QLatin1Char(')'));
        return std::make_unique<WaylandLayer>(state, nullptr);
    }
    return std::make_unique<X11Layer>(nullptr);
}

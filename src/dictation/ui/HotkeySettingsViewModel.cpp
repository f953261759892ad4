/*
 * Wires the hotkey settings card to AppState. The model reads and writes the stored configuration
 * through lambdas on state_. Each recorder validates its candidate through the model, stores it
 * and then announces new advisories. AppState's configuration signal flows back into the
 * recorders' display texts, and each recorder's capture start and end is forwarded to AppState.
 * When a desktop portal binds the shortcuts, its reported triggers replace the stored ones in the
 * explainer and the trigger texts.
 */
#include "dictation/ui/HotkeySettingsViewModel.h"

#include "app/AppState.h"
#include "platform/wayland/ShortcutBindingHelp.h"

namespace {

const char kPlaceholder[] = "Press a shortcut\u2026";
const char kNotSet[] = "Not set";

QString handsFreeText(const HotkeyConfig& config)
{
    return config.handsFree ? config.handsFree->symbols() : QString::fromUtf8(kNotSet);
}

}  // namespace

// The recorders are parented to this object, so Qt deletes them with it. Their lambdas capture
// this and reach model_, which is constructed before them in member order.
HotkeySettingsViewModel::HotkeySettingsViewModel(AppState& state, ChordProbe heldByAnotherApp,
                                                 std::optional<DesktopShortcutBinding> desktop, QObject* parent)
    : QObject(parent),
      state_(state),
      model_({[this] { return state_.hotkeyConfig(); },
              [this](const HotkeyConfig& config) { state_.setHotkeyConfig(config); },
              [this] { return state_.hasHotkeyChordConflict(); }, std::move(heldByAnotherApp)}),
      pushToTalk_(new HotkeyRecorderViewModel(
          {state.hotkeyConfig().pushToTalk.symbols(), QString::fromUtf8(kPlaceholder),
           [this](const HotkeyBinding& candidate) {
               // A push-to-talk candidate is checked on its own, with no hands-free binding, while
               // a hands-free candidate is checked alongside the stored push-to-talk.
               return model_.validationReason(HotkeyConfig{candidate, std::nullopt});
           },
           [this](const HotkeyBinding& candidate) {
               model_.setPushToTalk(candidate);
               emit advisoriesChanged();
           },
           [this] {
               model_.clearPushToTalk();
               emit advisoriesChanged();
           }},
          this)),
      handsFree_(new HotkeyRecorderViewModel(
          {handsFreeText(state.hotkeyConfig()), QString::fromUtf8(kPlaceholder),
           [this](const HotkeyBinding& candidate) {
               return model_.validationReason(HotkeyConfig{state_.hotkeyConfig().pushToTalk, candidate});
           },
           [this](const HotkeyBinding& candidate) {
               model_.setHandsFree(candidate);
               emit advisoriesChanged();
           },
           [this] {
               model_.setHandsFree(std::nullopt);
               emit advisoriesChanged();
           }},
          this)),
      desktop_(std::move(desktop))
{
    connect(&state_, &AppState::hotkeyConfigChanged, this, &HotkeySettingsViewModel::configChanged);
    connect(&state_, &AppState::hasHotkeyChordConflictChanged, this, &HotkeySettingsViewModel::advisoriesChanged);
    for (auto* field : {pushToTalk_, handsFree_})
        connect(field, &HotkeyRecorderViewModel::captureActiveChanged, &state_, &AppState::postHotkeyCaptureActive);
    // Only when a portal binds the shortcuts. The explainer is rebuilt from the portal's triggers,
    // hence the second signal.
    if (desktopBinds()) {
        wayland::GlobalShortcutsPortal* portal = desktop_->portal;
        connect(portal, &wayland::GlobalShortcutsPortal::triggersChanged, this, [this] {
            emit triggersChanged();
            emit explainerChanged();
        });
        // The user may have changed a binding in the desktop's settings since
        // it was last reported.
        portal->refresh();
    }
}

QString HotkeySettingsViewModel::explainer() const
{
    // There are five cases. On X11 the stored configuration explains itself, and a desktop without
    // a portal gets no explainer. A portal with neither trigger asks for keys, and one with only
    // hands-free gets a single sentence. Otherwise both triggers go to HotkeyConfig::explainer,
    // and hands-free may be empty.
    if (!desktop_)
        return state_.hotkeyConfig().explainer();
    if (!desktopBinds())
        return {};
    const QString pushToTalk = reportedTrigger(portal_shortcut::pushToTalk);
    const QString handsFree = reportedTrigger(portal_shortcut::handsFree);
    if (pushToTalk.isEmpty() && handsFree.isEmpty())
        return QStringLiteral("Your desktop has no keys for these shortcuts yet. Change Shortcuts\u2026 asks it for "
                              "them.");
    if (pushToTalk.isEmpty())
        return QStringLiteral("Press ") + handsFree + QStringLiteral(" to toggle hands-free.");
    return HotkeyConfig::explainer(pushToTalk, handsFree);
}

QStringList HotkeySettingsViewModel::advisories() const
{
    // The stored configuration's advisories are about keys Wendle grabs
    // itself, which a desktop that binds the shortcuts never uses.
    return desktop_ ? QStringList() : model_.advisories();
}

QString HotkeySettingsViewModel::bindingHelp() const
{
    // Help text exists only for a desktop that binds shortcuts without a portal.
    return desktop_ && !desktop_->portal ? wayland::shortcutBindingHelp(desktop_->desktop) : QString();
}

void HotkeySettingsViewModel::changeShortcuts()
{
    if (desktopBinds())
        desktop_->portal->change();
}

QString HotkeySettingsViewModel::reportedTrigger(const QString& id) const
{
    // Empty when no portal binds the shortcuts; triggerText() shows an empty result as "Not set".
    return desktopBinds() ? desktop_->portal->triggers().value(id) : QString();
}

QString HotkeySettingsViewModel::triggerText(const QString& id) const
{
    const QString trigger = reportedTrigger(id);
    return trigger.isEmpty() ? QString::fromUtf8(kNotSet) : trigger;
}

void HotkeySettingsViewModel::configChanged()
{
    // Refreshes both recorders' key caps, which change only through setDisplayText(), along with
    // the texts derived from the configuration.
    const HotkeyConfig& config = state_.hotkeyConfig();
    pushToTalk_->setDisplayText(config.pushToTalk.symbols());
    handsFree_->setDisplayText(handsFreeText(config));
    emit explainerChanged();
    emit advisoriesChanged();
}

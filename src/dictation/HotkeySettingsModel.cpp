/*
 * Decides which hotkey configurations may be stored and writes them through the Access callbacks,
 * reading the stored config again on every call. Every write goes through update, which stores
 * only when validationReason finds no problem. setPushToTalk keeps the hands-free binding when the
 * pair validates. Otherwise it stores push-to-talk alone and leaves a notice, which advisories
 * lists until the next set call.
 */
#include "dictation/HotkeySettingsModel.h"

#include "base/WendleLog.h"
#include "dictation/DesktopShortcuts.h"

HotkeySettingsModel::HotkeySettingsModel(Access access) : access_(std::move(access)) {}

// Checks in order: the config's own validation error, then a desktop-reserved combination, then a
// grab by another app. The first message found is returned. The last two checks skip any binding
// equal to either stored binding. So changing push-to-talk while keeping the stored hands-free
// checks only the new push-to-talk.
std::optional<QString> HotkeySettingsModel::validationReason(const HotkeyConfig& candidate) const
{
    if (auto error = HotkeyConfig::validationError(candidate))
        return error;
    const HotkeyConfig stored = access_.storedConfig();
    std::vector<HotkeyBinding> fresh;
    for (const auto& binding : {std::optional<HotkeyBinding>(candidate.pushToTalk), candidate.handsFree}) {
        // A binding already in force passed these checks when it was stored;
        // re-recording it must not fail on our own grab.
        if (binding && binding != stored.pushToTalk && binding != stored.handsFree)
            fresh.push_back(*binding);
    }
    for (const auto& binding : fresh) {
        if (const auto name = DesktopShortcuts::conflict(binding)) {
            return binding.symbols() + QStringLiteral(" is reserved by the desktop for ") + *name
                + QStringLiteral(". Pick a different combination.");
        }
    }
    for (const auto& binding : fresh) {
        // Only keyed bindings can be grabbed by another app, and an unset heldByAnotherApp skips
        // this check.
        if (binding.key && access_.heldByAnotherApp && access_.heldByAnotherApp(binding))
            return binding.symbols() + QStringLiteral(" is already used by another app. Pick a different combination.");
    }
    return std::nullopt;
}

void HotkeySettingsModel::update(const HotkeyConfig& candidate)
{
    if (validationReason(candidate)) {
        WendleLog::log(QStringLiteral("Skipping hotkeyConfig write \u2014 candidate failed validation: ")
                       + candidate.description());
        return;
    }
    access_.store(candidate);
}

void HotkeySettingsModel::setPushToTalk(const HotkeyBinding& binding)
{
    droppedNotice_.reset();
    const auto handsFree = access_.storedConfig().handsFree;
    // First try keeping the stored hands-free binding beside the new push-to-talk.
    const HotkeyConfig both{binding, handsFree};
    if (!validationReason(both)) {
        update(both);
        return;
    }
    WendleLog::log(QStringLiteral("Hands-free ") + (handsFree ? handsFree->symbols() : QStringLiteral("?"))
                   + QStringLiteral(" cleared \u2014 it collides with the new push-to-talk ") + binding.symbols());
    droppedNotice_ = QStringLiteral(
        "Your hands-free shortcut collided with the new push-to-talk keys, so it was cleared. Set a new one above.");
    // This candidate is validated again by update. If push-to-talk alone still fails, nothing is
    // stored, yet the notice remains set.
    update(HotkeyConfig{binding, std::nullopt});
}

void HotkeySettingsModel::clearPushToTalk()
{
    // Goes through setPushToTalk, so the default push-to-talk can also clear a colliding
    // hands-free binding.
    setPushToTalk(HotkeyConfig::defaultConfig().pushToTalk);
}

void HotkeySettingsModel::setHandsFree(const std::optional<HotkeyBinding>& binding)
{
    droppedNotice_.reset();
    // No fallback here: a failing candidate is simply not stored, and nullopt clears hands-free.
    update(HotkeyConfig{access_.storedConfig().pushToTalk, binding});
}

QStringList HotkeySettingsModel::advisories() const
{
    // Order: the stored config's warnings, then the dropped-hands-free notice, then the
    // chord-conflict message.
    QStringList result = access_.storedConfig().warnings();
    if (droppedNotice_)
        result << *droppedNotice_;
    if (access_.hasChordConflict && access_.hasChordConflict()) {
        result << QStringLiteral("A shortcut with a letter or number key couldn't be registered \u2014 another app is "
                                 "already using it. Pick a different combination.");
    }
    return result;
}

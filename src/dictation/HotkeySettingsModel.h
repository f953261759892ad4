#pragma once

#include "dictation/records/HotkeyConfig.h"

#include <QStringList>

#include <functional>
#include <optional>

// The logic of the hotkey settings card: which candidate configurations may
// be stored, what storing a new push-to-talk shortcut does to the hands-free
// one, and the advisories listed under the card.
class HotkeySettingsModel {
public:
    struct Access {
        std::function<HotkeyConfig()> storedConfig;
        std::function<void(const HotkeyConfig&)> store;
        std::function<bool()> hasChordConflict;
        // Whether another application already grabs the keyed binding.
        std::function<bool(const HotkeyBinding&)> heldByAnotherApp;
    };

    explicit HotkeySettingsModel(Access access);

    std::optional<QString> validationReason(const HotkeyConfig& candidate) const;
    void update(const HotkeyConfig& candidate);
    void setPushToTalk(const HotkeyBinding& binding);
    void clearPushToTalk();
    void setHandsFree(const std::optional<HotkeyBinding>& binding);
    QStringList advisories() const;
    const std::optional<QString>& droppedHandsFreeNotice() const { return droppedNotice_; }

private:
    Access access_;
    std::optional<QString> droppedNotice_;
};

#pragma once

#include "dictation/records/HotkeyBinding.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>

// The desktop side of global shortcuts: a watch on modifier keys wherever the
// focus is, and grabs of shortcuts that include a key. The live one is X11
// (X11ShortcutBackend); tests script it.
class ShortcutBackend {
public:
    enum class Slot : std::uint32_t { pushToTalk = 1, handsFree = 2 };

    virtual ~ShortcutBackend() = default;

    // Called with the modifiers held after every modifier press or release.
    std::function<void(const HotkeyModifierSet&)> onModifiersChanged;
    // Called for each press (true) and release (false) of a grabbed shortcut.
    std::function<void(Slot, bool)> onChordEvent;

    virtual bool installModifierWatch() = 0;
    virtual void removeModifierWatch() = 0;
    virtual HotkeyModifierSet currentModifiers() const = 0;
    virtual bool isKeyDown(std::uint16_t keyCode) const = 0;

    // Replaces every grab with those of `chords`; returns the slots that could
    // not be grabbed (held by another client, or not expressible).
    virtual std::set<Slot> grabChords(const std::map<Slot, HotkeyBinding>& chords) = 0;
    virtual void ungrabAll() = 0;
};

QString shortcutSlotText(ShortcutBackend::Slot slot);

#pragma once

#include "dictation/ShortcutBackend.h"

#include <vector>

// A shortcut backend driven by the test: it reports the modifier changes the
// test types and refuses grabs the test marks as held elsewhere.
class ScriptedShortcutBackend final : public ShortcutBackend {
public:
    bool installModifierWatch() override
    {
        ++watchInstalls;
        watching = true;
        return true;
    }
    void removeModifierWatch() override { watching = false; }
    HotkeyModifierSet currentModifiers() const override { return held; }
    bool isKeyDown(std::uint16_t keyCode) const override { return keysDown.contains(keyCode); }
    std::set<Slot> grabChords(const std::map<Slot, HotkeyBinding>& chords) override
    {
        grabbed.clear();
        std::set<Slot> failed;
        for (const auto& [slot, binding] : chords) {
            if (binding.key && takenElsewhere.contains(binding.key->keyCode))
                failed.insert(slot);
            else if (binding.key)
                grabbed[slot] = binding;
        }
        return failed;
    }
    void ungrabAll() override { grabbed.clear(); }

    // Presses or releases modifiers as a user would, one change at a time.
    void press(HotkeyModifierKey key)
    {
        held.insert(key);
        if (watching && onModifiersChanged)
            onModifiersChanged(held);
    }
    void release(HotkeyModifierKey key)
    {
        held.remove(key);
        if (watching && onModifiersChanged)
            onModifiersChanged(held);
    }
    void chord(Slot slot, bool down)
    {
        if (grabbed.contains(slot) && onChordEvent)
            onChordEvent(slot, down);
    }

    HotkeyModifierSet held;
    std::set<std::uint16_t> keysDown;
    std::set<std::uint16_t> takenElsewhere;
    std::map<Slot, HotkeyBinding> grabbed;
    bool watching = false;
    int watchInstalls = 0;
};

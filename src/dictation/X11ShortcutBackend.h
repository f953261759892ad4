#pragma once

#include "dictation/ShortcutBackend.h"

#include <QObject>

#include <memory>

namespace x11 {
class GlobalShortcuts;
class KeyboardLayout;
}

// The live shortcut backend: X11 raw key events for modifiers, key grabs for
// shortcuts with a key. Option is Alt, Command is Super, Control is Ctrl.
class X11ShortcutBackend final : public ShortcutBackend {
public:
    X11ShortcutBackend();
    ~X11ShortcutBackend() override;

    bool installModifierWatch() override;
    void removeModifierWatch() override;
    HotkeyModifierSet currentModifiers() const override;
    bool isKeyDown(std::uint16_t keyCode) const override;
    std::set<Slot> grabChords(const std::map<Slot, HotkeyBinding>& chords) override;
    void ungrabAll() override;

    // The X modifier bits of a set, or nothing when it holds Fn.
    static std::optional<unsigned> xModifiers(const HotkeyModifierSet& modifiers);
    static HotkeyModifierSet fromXModifiers(unsigned bits);

private:
    std::unique_ptr<x11::GlobalShortcuts> x_;
};

// Key labels that follow the X server's keyboard layout while this lives,
// including a layout chosen while the app runs; without a display the US
// layout stays in use. Main thread only, like the labels.
class X11KeyLabels final : public QObject {
    Q_OBJECT
public:
    explicit X11KeyLabels(QObject* parent = nullptr);
    // The labels go back to the US layout.
    ~X11KeyLabels() override;

signals:
    // The labels now read the new layout.
    void layoutChanged();

private:
    std::unique_ptr<x11::KeyboardLayout> layout_;
    bool installed_ = false;
};

// Whether another X client already grabs the keyed binding: a grab is tried
// on a connection of its own and released at once.
bool x11ChordHeldByAnotherApp(const HotkeyBinding& binding);

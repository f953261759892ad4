/*
 * Implements the shortcut backend over an x11::GlobalShortcuts connection. Its modifier and chord
 * signals are turned into the backend callbacks, and modifier sets are converted to and from X
 * bits through one shared table. grabChords turns keyed bindings into X key grabs and reports the
 * slots it could not grab. A separate label helper plugs the X keyboard layout into KeyCodeTable
 * for as long as it lives. A free probe checks whether another client already owns a chord.
 */
#include "dictation/X11ShortcutBackend.h"

#include "base/WendleLog.h"
#include "dictation/records/KeyCodeTable.h"
#include "platform/x11/GlobalShortcuts.h"
#include "platform/x11/KeyboardLayout.h"
#include "platform/x11/VirtualKeyCodes.h"

namespace {

// One row of the mapping from an app modifier to its X modifier mask bit; Fn has no row because X
// gives it no bit.
struct ModifierBit {
    HotkeyModifierKey key;
    unsigned bit;
};

constexpr ModifierBit kModifierBits[] = {
    {HotkeyModifierKey::option, x11::alt},
    {HotkeyModifierKey::control, x11::control},
    {HotkeyModifierKey::shift, x11::shift},
    {HotkeyModifierKey::command, x11::super},
};

}  // namespace

X11ShortcutBackend::X11ShortcutBackend() : x_(std::make_unique<x11::GlobalShortcuts>())
{
    if (!x_->isConnected())
        WendleLog::log(QStringLiteral("Global shortcuts unavailable \u2014 no X11 display (a pure Wayland session "
                                      "needs XWayland)"));
    // The context object is x_ itself, so both connections end when x_ is destroyed with this
    // backend; an unset callback simply drops the event.
    QObject::connect(x_.get(), &x11::GlobalShortcuts::modifiersChanged, x_.get(), [this](unsigned bits) {
        if (onModifiersChanged)
            onModifiersChanged(fromXModifiers(bits));
    });
    QObject::connect(x_.get(), &x11::GlobalShortcuts::chordEvent, x_.get(), [this](int id, bool pressed) {
        // Grab ids are the slot values passed to grab below, so the id casts back to the slot that
        // was grabbed (1 or 2).
        if (onChordEvent)
            onChordEvent(static_cast<Slot>(id), pressed);
    });
}

X11ShortcutBackend::~X11ShortcutBackend() = default;

std::optional<unsigned> X11ShortcutBackend::xModifiers(const HotkeyModifierSet& modifiers)
{
    // Returning nothing for Fn keeps it apart from an empty set, which yields 0. Example:
    // {control, shift} gives x11::control | x11::shift.
    if (modifiers.contains(HotkeyModifierKey::fn))
        return std::nullopt;
    unsigned bits = 0;
    for (const auto& pair : kModifierBits) {
        if (modifiers.contains(pair.key))
            bits |= pair.bit;
    }
    return bits;
}

HotkeyModifierSet X11ShortcutBackend::fromXModifiers(unsigned bits)
{
    HotkeyModifierSet set;
    // X bits with no row in the table are dropped, so only the four mapped modifiers can come
    // back.
    for (const auto& pair : kModifierBits) {
        if (bits & pair.bit)
            set.insert(pair.key);
    }
    return set;
}

bool X11ShortcutBackend::installModifierWatch()
{
    return x_->watchModifiers();
}

void X11ShortcutBackend::removeModifierWatch()
{
    x_->stopWatchingModifiers();
}

HotkeyModifierSet X11ShortcutBackend::currentModifiers() const
{
    return fromXModifiers(x_->heldModifiers());
}

bool X11ShortcutBackend::isKeyDown(std::uint16_t keyCode) const
{
    const auto code = x11::xKeycodeForVirtualKey(keyCode);
    // A virtual key with no X keycode counts as not held.
    return code && x_->isKeyDown(*code);
}

std::set<ShortcutBackend::Slot> X11ShortcutBackend::grabChords(const std::map<Slot, HotkeyBinding>& chords)
{
    // Ungrabbing first makes this a replacement: a slot absent from chords loses its old grab.
    ungrabAll();
    std::set<Slot> failed;
    for (const auto& [slot, binding] : chords) {
        // Keyless bindings are matched from modifier changes, not grabbed, so they are neither
        // grabbed nor reported as failed.
        if (!binding.key)
            continue;
        const auto bits = xModifiers(binding.modifiers);
        const auto keycode = x11::xKeycodeForVirtualKey(binding.key->keyCode);
        // Fn among the modifiers, or a key with no X keycode, marks the slot failed without trying
        // a grab.
        if (!bits || !keycode) {
            WendleLog::log(QStringLiteral("Global shortcut: ") + shortcutSlotText(slot) + QStringLiteral(" binding ")
                           + binding.symbols() + QStringLiteral(" cannot be expressed on X11 \u2014 skipped"));
            failed.insert(slot);
            continue;
        }
        const auto result = x_->grab(int(slot), *keycode, *bits);
        if (result == x11::GlobalShortcuts::GrabResult::grabbed) {
            WendleLog::log(QStringLiteral("Global shortcut registered ") + shortcutSlotText(slot)
                           + QStringLiteral(" \u2192 ") + binding.symbols());
        } else {
            // Every result other than grabbed counts as failure; only the log text tells the
            // held-by-another-client case apart.
            failed.insert(slot);
            WendleLog::log(QStringLiteral("ERROR: global shortcut failed to register ") + shortcutSlotText(slot)
                           + QStringLiteral(" \u2192 ") + binding.symbols()
                           + (result == x11::GlobalShortcuts::GrabResult::heldByAnotherClient
                                  ? QStringLiteral(" \u2014 already grabbed by another app")
                                  : QStringLiteral(" \u2014 the X server refused the grab")));
        }
    }
    return failed;
}

void X11ShortcutBackend::ungrabAll()
{
    x_->ungrabAll();
}

X11KeyLabels::X11KeyLabels(QObject* parent) : QObject(parent), layout_(std::make_unique<x11::KeyboardLayout>())
{
    // Without a layout no translator is installed and installed_ stays false, so labels keep
    // KeyCodeTable's default and the destructor leaves the table alone.
    if (!layout_->isAvailable())
        return;
    // The lambda holds a raw pointer to the layout owned by layout_, which is why the destructor
    // clears the translator.
    KeyCodeTable::setLayoutTranslator([layout = layout_.get()](std::uint16_t code) -> std::optional<QString> {
        const auto xKeycode = x11::xKeycodeForVirtualKey(code);
        if (!xKeycode)
            return std::nullopt;
        return layout->text(*xKeycode);
    });
    installed_ = true;
    // Connected only once the translator is installed, so layoutChanged is never emitted without a
    // display.
    connect(layout_.get(), &x11::KeyboardLayout::changed, this, [this] {
        WendleLog::log(QStringLiteral("Keyboard layout changed \u2014 shortcut labels follow it"));
        emit layoutChanged();
    });
}

X11KeyLabels::~X11KeyLabels()
{
    // The translator reads the layout that goes away with this.
    if (installed_)
        KeyCodeTable::setLayoutTranslator({});
}

bool x11ChordHeldByAnotherApp(const HotkeyBinding& binding)
{
    const auto bits = X11ShortcutBackend::xModifiers(binding.modifiers);
    // A binding without a key, or one X can't express, is reported as not held.
    const auto keycode = binding.key ? x11::xKeycodeForVirtualKey(binding.key->keyCode) : std::nullopt;
    if (!bits || !keycode)
        return false;
    // The probe is a GlobalShortcuts of its own, destroyed on return; id 0 matches neither slot
    // value.
    x11::GlobalShortcuts probe;
    return probe.grab(0, *keycode, *bits) == x11::GlobalShortcuts::GrabResult::heldByAnotherClient;
}

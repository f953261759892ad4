/*
 * Runs the recorder's capture state machine. startCapture() and cancelCapture() open and close
 * every capture, and each one announces itself through captureActiveChanged. While capturing,
 * keyPressed() and keyReleased() sort each event into a refusal, modifier tracking, a cancellation
 * or a finished keyed binding. Modifiers seen during a capture accumulate in pressedModifiers_, so
 * releasing all of them ends a modifier-only chord. finish() asks the owner's validate callback,
 * then either shows the refusal or hands the candidate to onCapture.
 */
#include "dictation/ui/HotkeyRecorderViewModel.h"

#include "dictation/records/KeyCodeTable.h"
#include "dictation/ui/KeyEventTranslation.h"

namespace {

const char kCapsLockMessage[] = "Caps Lock can't be used as a shortcut.";

Qt::KeyboardModifiers qtModifiersOf(int bits)
{
    return Qt::KeyboardModifiers::fromInt(bits);
}

// Prefers the text the current layout types for the key, so a layout that moves Q or W is judged
// by what it types; only when no text is known does it fall back to Qt's key.
bool typesQuitOrClose(std::optional<std::uint16_t> keyCode, int qtKey)
{
    const auto text = keyCode ? KeyCodeTable::translate(*keyCode) : std::nullopt;
    if (text)
        return text->toLower() == QLatin1String("q") || text->toLower() == QLatin1String("w");
    return qtKey == Qt::Key_Q || qtKey == Qt::Key_W;
}

}  // namespace

HotkeyRecorderViewModel::HotkeyRecorderViewModel(Inputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs))
{
}

HotkeyRecorderViewModel::~HotkeyRecorderViewModel()
{
    // The matcher must not stay suspended when a capturing field goes away.
    if (capturing_)
        emit captureActiveChanged(false);
}

QString HotkeyRecorderViewModel::keyCapText() const
{
    // Outside capture this is the stored binding's text. During capture it is the placeholder
    // until a modifier is held, then the modifiers gathered so far.
    if (!capturing_)
        return inputs_.displayText;
    if (pressedModifiers_.isEmpty())
        return inputs_.placeholder;
    return HotkeyBinding{pressedModifiers_, std::nullopt}.symbols();
}

void HotkeyRecorderViewModel::setDisplayText(const QString& text)
{
    if (inputs_.displayText == text)
        return;
    inputs_.displayText = text;
    emit keyCapTextChanged();
}

void HotkeyRecorderViewModel::toggleCapture()
{
    if (capturing_)
        cancelCapture();
    else
        startCapture();
}

void HotkeyRecorderViewModel::clear()
{
    cancelCapture();
    if (inputs_.onClear)
        inputs_.onClear();
}

void HotkeyRecorderViewModel::startCapture()
{
    setCaptureError(std::nullopt);
    setPressedModifiers({});
    setCapturing(true);
    emit captureActiveChanged(true);
}

void HotkeyRecorderViewModel::cancelCapture()
{
    setCapturing(false);
    setPressedModifiers({});
    setCaptureError(std::nullopt);
    emit captureActiveChanged(false);
}

bool HotkeyRecorderViewModel::keyPressed(int qtKey, int qtModifiers, quint32 nativeScanCode)
{
    if (!capturing_)
        return false;
    const HotkeyModifierSet held = KeyEventTranslation::modifiers(qtModifiersOf(qtModifiers));
    // Checked before the modifier test, so Caps Lock gets its own refusal message while capture
    // carries on.
    if (qtKey == Qt::Key_CapsLock) {
        setCaptureError(QString::fromUtf8(kCapsLockMessage));
        return true;
    }
    if (const auto modifier = KeyEventTranslation::modifierOfKey(qtKey)) {
        HotkeyModifierSet now = held;
        now.insert(*modifier);
        modifiersChanged(now);
        return true;
    }
    const auto keyCode = KeyEventTranslation::virtualKeyCode(qtKey, nativeScanCode);
    if (qtKey == Qt::Key_Escape) {
        cancelCapture();
        return true;
    }
    // Super with a key that types Q or W cancels the capture and returns false, so the event is
    // not swallowed and reaches the rest of the view.
    if (held.contains(HotkeyModifierKey::command) && typesQuitOrClose(keyCode, qtKey)) {
        cancelCapture();
        return false;
    }
    pressKey(held, keyCode);
    return true;
}

bool HotkeyRecorderViewModel::keyReleased(int qtKey, int qtModifiers)
{
    if (!capturing_)
        return false;
    if (const auto modifier = KeyEventTranslation::modifierOfKey(qtKey)) {
        // Platforms differ on whether a release still reports its own
        // modifier as held; the released one is up either way.
        HotkeyModifierSet now = KeyEventTranslation::modifiers(qtModifiersOf(qtModifiers));
        now.remove(*modifier);
        modifiersChanged(now);
    }
    // Every release during capture is swallowed, including releases of ordinary keys, which change
    // nothing.
    return true;
}

void HotkeyRecorderViewModel::pressKey(const HotkeyModifierSet& held, std::optional<std::uint16_t> keyCode)
{
    if (!keyCode) {
        // A key without a place in the key-code table could never be grabbed;
        // like Caps Lock it is refused while capture goes on.
        setCaptureError(QStringLiteral("That key can't be used as a shortcut."));
        return;
    }
    HotkeyModifierSet modifiers = held;
    // Fn is dropped from keyed bindings even though the shown modifier translation never reports
    // it.
    modifiers.remove(HotkeyModifierKey::fn);
    finish(HotkeyBinding{modifiers, HotkeyKey{*keyCode}});
}

void HotkeyRecorderViewModel::modifiersChanged(const HotkeyModifierSet& held)
{
    // The set only grows during a capture. Example: press Ctrl, press Shift, release Shift; held
    // is {Ctrl}, so nothing finishes. Then release Ctrl; held is empty while pressed is {Ctrl,
    // Shift}, so that chord becomes the candidate.
    HotkeyModifierSet pressed = pressedModifiers_;
    for (const auto key : held.ordered())
        pressed.insert(key);
    setPressedModifiers(pressed);
    if (!held.isEmpty() || pressedModifiers_.isEmpty())
        return;
    finish(HotkeyBinding{pressedModifiers_, std::nullopt});
}

void HotkeyRecorderViewModel::finish(const HotkeyBinding& candidate)
{
    // Validation runs before cancelCapture() because cancelling clears the error. The refusal is
    // set afterwards so it stays visible once capture has ended.
    const auto message = inputs_.validate ? inputs_.validate(candidate) : std::nullopt;
    cancelCapture();
    if (message)
        setCaptureError(message);
    else if (inputs_.onCapture)
        inputs_.onCapture(candidate);
}

void HotkeyRecorderViewModel::setCapturing(bool capturing)
{
    if (capturing_ == capturing)
        return;
    capturing_ = capturing;
    // The key cap text depends on capturing_, so its change is announced as well.
    emit capturingChanged();
    emit keyCapTextChanged();
}

void HotkeyRecorderViewModel::setCaptureError(std::optional<QString> message)
{
    if (captureError_ == message)
        return;
    captureError_ = std::move(message);
    emit captureErrorChanged();
}

void HotkeyRecorderViewModel::setPressedModifiers(const HotkeyModifierSet& modifiers)
{
    if (pressedModifiers_ == modifiers)
        return;
    pressedModifiers_ = modifiers;
    emit keyCapTextChanged();
}

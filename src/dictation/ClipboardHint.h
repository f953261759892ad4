#pragma once

#include "dictation/DictationOverlay.h"

#include <QString>

// What the capsule says when a dictation was left on the clipboard to paste
// by hand: the chord Wendle itself pastes with in that kind of app
// (Ctrl+Shift+V in terminals, Ctrl+V elsewhere). Header-only, as both the
// controller and the injector say it.
inline QString clipboardHint(bool screenshotOnly, TextDelivery::AppTier tier)
{
    const QString chord = tier == TextDelivery::AppTier::cli ? QStringLiteral("Ctrl+Shift+V") : QStringLiteral("Ctrl+V");
    return (screenshotOnly ? QStringLiteral("Screenshot copied to clipboard. Press ")
                           : QStringLiteral("Text copied to clipboard. Press "))
        + chord + QStringLiteral(" to paste.");
}

// What the capsule says when the target took neither the paste nor typed
// keys: the text is on the clipboard, but pasting it there did not work.
inline QString notPlacedHint() { return QStringLiteral("Couldn't paste here. Text copied to clipboard."); }

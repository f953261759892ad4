#pragma once

#include "dictation/DictationOverlay.h"

#include <QString>

// How an application receives a screenshot together with the text, by the
// WM_CLASS of its window (class or instance, exact and case-sensitive):
// terminals get the file's path, chat, editor, browser and mail applications
// the image itself, every other application the text with the image left on
// the clipboard.
TextDelivery::AppTier tierForWindowClass(const QString& wmClass, const QString& wmInstance);

// Whether the window is known to take no paste chord at all, so the text is
// typed into it rather than pasted (matched as the tiers are; each is a
// terminal).
bool takesNoPasteChord(const QString& wmClass, const QString& wmInstance);

// "cli", "richContent" or "plainText", as log lines name the tiers.
QString tierName(TextDelivery::AppTier tier);

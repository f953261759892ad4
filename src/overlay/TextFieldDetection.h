#pragma once

#include "dictation/DictationOverlay.h"
#include "platform/desktop/AccessibleFocus.h"

// Whether the focused element takes text, from what the accessibility bus
// said about it. The first rule that applies decides: a text role, a
// readable caret, editable text, a readable character count. A failed query
// or nothing focused is inconclusive, never a refusal: many applications
// expose nothing.
TextDelivery::Result detectTextInput(const AccessibleFocus& focus);

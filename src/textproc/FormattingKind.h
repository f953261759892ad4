#pragma once

#include <QString>

// Where formatted text goes: pasted into the focused application (live) or
// appended to a note.
enum class FormattingKind { live, note };

// "live" or "note", as the telemetry reports it.
QString formattingKindText(FormattingKind kind);

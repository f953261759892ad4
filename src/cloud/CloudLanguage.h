#pragma once

#include <QString>

// The code the speech recognisers receive for a catalogue language code: the
// catalogue row's recogniser code, or the code itself when no row has it.
QString recogniserLanguageCode(const QString& code);

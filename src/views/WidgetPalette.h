#pragma once

#include <QPalette>

class ThemePalette;

// The palette Qt's widgets (the file dialogs) draw with, made from the
// theme's colours, so a dialog over a dark window is dark too. Widgets get
// no colours from the views' theme otherwise: without a desktop theme they
// keep Qt's light defaults.
QPalette widgetPalette(const ThemePalette& theme);
